// The bridge's side in the shell's own script world: it forwards the page
// API's calls to the shell's message handler, stamped with the page's origin,
// whether it is the top frame and a token fresh for each page load, and hands
// the replies and messages back to the page API as DOM events.
//
// Small calls go by the page-call connection when the web process has one:
// the function __fennicPageCall, which exists only in this world. A round
// trip there costs a fraction of a script message's. The shell takes such
// calls only from a page it already knows, so the page is made known over
// the message path first; without the function every small call takes the
// message path.
//
// A call too large for a script message goes as the body of POST requests
// to the shell's own URI scheme instead: script messages carry text at a
// small fraction of the speed of a request body. A call of many megabytes
// goes in pieces, so that the engine never holds a copy of all of it on the
// shell's side. That request is answered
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
  // Bytes of call text per request of a call in pieces; the answer that
  // asks for the next piece has this status. The engine copies each request
  // body on its way to the shell: smaller pieces keep those copies small,
  // larger ones spare round trips.
  var PIECE = 1024 * 1024;
  var NEXT = 202;
  // Large calls of this page that are sent at once; the others wait their
  // turn. The shell reads only so many large calls of a view at once and
  // refuses the ones over its bound.
  var SENDING = 4;
  var sending = 0;
  var waiting = [];
  var NOT_ASCII = /[^\x00-\x7f]/;
  var send = window.fetch;
  var top = window === window.top;
  var bytes = new Uint8Array(16);
  crypto.getRandomValues(bytes);
  var token = Array.prototype.map.call(bytes, function (b) { return (b < 16 ? '0' : '') + b.toString(16); }).join('');
  var doc = document;
  var stamp = location.origin + '\n' + (top ? '1' : '0') + '\n' + token + '\n';
  var stampBytes = new TextEncoder().encode(stamp);
  var pageCall = typeof __fennicPageCall === 'function' ? __fennicPageCall : null;
  var known = null;
  var ready = false;
  // Makes the page known to the shell, once; later calls wait for it.
  function announce() {
    if (!known) known = handler.postMessage(stamp).then(function () { ready = true; });
    return known;
  }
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
    var replied = call.length >= LARGE ? request(call) : small(call);
    replied.then(function (reply) {
      if (typeof reply === 'string') deliver('{"kind":"reply","id":' + id + ',"reply":' + reply + '}');
      else failed(Number(id), 'malformed reply from the shell');
    }, function (error) {
      failed(Number(id), String(error && error.message ? error.message : error));
    });
  });
  // Sends a small call and gives the text of its reply.
  function small(call) {
    if (!pageCall) return handler.postMessage(stamp + call);
    if (!ready) return announce().then(function () { return small(call); });
    return new Promise(function (resolve) {
      if (!pageCall(stamp + call, function (text) { inOrder(text, resolve); })) {
        resolve(handler.postMessage(stamp + call));
      }
    });
  }
  // A page call's reply names how many deliveries the shell had sent this
  // page before it; those travel by the engine and may still be on their
  // way, so the reply waits for them. A reply without that count (the
  // connection ended) has nothing to wait for.
  var delivered = 0;
  var held = [];
  function inOrder(text, resolve) {
    var count = /^([0-9]+)\n/.exec(text);
    var after = count ? Number(count[1]) : 0;
    var reply = count ? text.slice(count[0].length) : text;
    if (after <= delivered) resolve(reply);
    else held.push({ after: after, reply: reply, resolve: resolve });
  }
  function release() {
    held = held.filter(function (waiting) {
      if (waiting.after > delivered) return true;
      waiting.resolve(waiting.reply);
      return false;
    });
  }
  // Sends a large call when its turn comes and gives the text of its reply.
  function request(call) {
    var turn = new Promise(function (go) { waiting.push(go); });
    next();
    return turn.then(function () { return large(call); }).finally(function () {
      sending--;
      next();
    });
  }
  function next() {
    while (sending < SENDING && waiting.length) {
      sending++;
      waiting.shift()();
    }
  }
  // Sends a large call and gives the text of its reply. A call longer than
  // a piece goes in pieces, one request after the other: the shell names
  // the call in its answer to the first and expects each piece to start
  // where the previous one ended. A refused piece ends the call, and its
  // answer is the call's reply.
  function large(call) {
    return announce().then(function () {
      var bytes = null;
      var total = call.length;
      if (NOT_ASCII.test(call)) {
        bytes = new TextEncoder().encode(call);
        total = bytes.length;
      }
      function piece(at) {
        if (!bytes) return stamp + call.slice(at, at + PIECE);
        var part = bytes.subarray(at, at + PIECE);
        var stamped = new Uint8Array(stampBytes.length + part.length);
        stamped.set(stampBytes);
        stamped.set(part, stampBytes.length);
        return stamped;
      }
      function post(address, at) {
        return send.call(window, address, {
          method: 'POST', body: piece(at), mode: 'cors', credentials: 'omit', cache: 'no-store'
        }).then(function (response) {
          return response.text().then(function (text) { return { next: response.status === NEXT, text: text }; });
        });
      }
      function follow(answer, at) {
        if (!answer.next) return answer.text;
        var id = JSON.parse(answer.text).next;
        if (at >= total || typeof id !== 'string') return '{"ok":false,"error":"malformed answer from the shell"}';
        return post(LARGE_CALL + '?call=' + id + '&at=' + at, at).then(function (next) {
          return follow(next, at + PIECE);
        });
      }
      if (total <= PIECE) return post(LARGE_CALL, 0).then(function (answer) { return answer.text; });
      return post(LARGE_CALL + '?total=' + total, 0).then(function (answer) { return follow(answer, PIECE); });
    });
  }
  window.__fennicDeliver = function (forToken, text) {
    if (forToken !== token || typeof text !== 'string') return;
    delivered++;
    deliver(text);
    if (held.length) release();
  };
})();
