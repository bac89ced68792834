// The bridge's side in the shell's own script world: it forwards the page
// API's calls to the shell's message handler, stamped with the page's origin,
// whether it is the top frame and a token fresh for each page load, and hands
// the replies and messages back to the page API as DOM events.
//
// A call too large for a script message goes as the body of a POST request
// to the shell's own URI scheme instead: script messages carry text at a
// small fraction of the speed of a request body. That request is answered
// only for a page the shell already knows by its token, so the page is made
// known over the message path first, which only this script can reach.
//
// The quoted "@NAME@" strings are placeholders: the shell replaces each, quotes
// included, by a JSON string literal when it builds the script, so the file
// stays valid JavaScript that tools can check as it is.
(function () {
  'use strict';
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers["@HANDLER@"];
  if (!handler || window.__fennicDeliver) return;
  var CALL = "@CALL@";
  var DELIVER = "@DELIVER@";
  var LARGE_CALL = "@LARGE_CALL@";
  // Calls from this many characters on take the request.
  var LARGE = 64 * 1024;
  var send = window.fetch;
  var top = window === window.top;
  var bytes = new Uint8Array(16);
  crypto.getRandomValues(bytes);
  var token = Array.prototype.map.call(bytes, function (b) { return (b < 16 ? '0' : '') + b.toString(16); }).join('');
  var doc = document;
  var stamp = location.origin + '\n' + (top ? '1' : '0') + '\n' + token + '\n';
  var known = null;
  function deliver(text) {
    doc.dispatchEvent(new CustomEvent(DELIVER, { detail: text }));
  }
  function failed(id, message) {
    deliver(JSON.stringify({ kind: 'reply', id: id, reply: { ok: false, error: message } }));
  }
  doc.addEventListener(CALL, function (event) {
    var text = event.detail;
    if (typeof text !== 'string') return;
    var cut = text.indexOf('\n');
    if (cut < 1 || cut > 15) return;
    var id = text.slice(0, cut);
    if (!/^[0-9]+$/.test(id)) return;
    var call = text.slice(cut + 1);
    var replied = call.length >= LARGE ? request(call) : handler.postMessage(stamp + call);
    replied.then(function (reply) {
      if (typeof reply === 'string') deliver('{"kind":"reply","id":' + id + ',"reply":' + reply + '}');
      else failed(Number(id), 'malformed reply from the shell');
    }, function (error) {
      failed(Number(id), String(error && error.message ? error.message : error));
    });
  });
  function request(call) {
    if (!known) known = handler.postMessage(stamp);
    return known.then(function () {
      return send.call(window, LARGE_CALL, {
        method: 'POST', body: stamp + call, mode: 'cors', credentials: 'omit', cache: 'no-store'
      });
    }).then(function (response) { return response.text(); });
  }
  window.__fennicDeliver = function (forToken, text) {
    if (forToken === token && typeof text === 'string') deliver(text);
  };
})();
