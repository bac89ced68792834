// The page API's transport in the top-level document of a WebView2 view;
// the API itself is page_api_core.js, passed in as `publish`.
//
// WebView2 gives the shell no script world of its own, so this script runs
// beside the page's scripts and posts its calls straight to the shell with
// window.chrome.webview.postMessage. It does not stamp them: WebView2 tells
// the shell which document sent each message, and the shell admits a call on
// that alone. A script of the page that posted by hand would be stamped the
// same way, so nothing here needs hiding from the page. A call travels as
// "{page token}\n{call id}\n{call}", where the call is what page_api_core.js
// sends; the shell answers with messages "{page token}\n{delivery JSON}".
(function (publish) {
  'use strict';
  var webview = window.chrome && window.chrome.webview;
  if (!webview || window !== window.top || Object.prototype.hasOwnProperty.call(window, 'fennic')) return;
  var post = webview.postMessage.bind(webview);
  var bytes = new Uint8Array(16);
  crypto.getRandomValues(bytes);
  var token = Array.prototype.map.call(bytes, function (b) { return (b < 16 ? '0' : '') + b.toString(16); }).join('');

  // A document that the back/forward cache brings back belongs to a page
  // the shell has ended, and every call of it would be refused: it is
  // loaded anew instead, with a fresh token and the page's own set-up.
  window.addEventListener('pageshow', function (e) { if (e.persisted) location.reload(); });

  var deliver = publish(function (call) { post(token + '\n' + call); });

  webview.addEventListener('message', function (e) {
    var text = e.data;
    if (typeof text !== 'string') return;
    var cut = text.indexOf('\n');
    if (cut < 0 || text.slice(0, cut) !== token) return;
    deliver(text.slice(cut + 1));
  });
})
