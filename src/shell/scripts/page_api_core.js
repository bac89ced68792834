// The page API, `window.fennic`, without its transport. Each platform's
// script (page_api_webkit.js, page_api_webview2.js) checks where it runs,
// then calls this function with its `send`, which carries one call's text
// to the shell (and may throw), and feeds each delivery's JSON text from the
// shell to the `deliver` function this returns. The shell joins the two as
// `platform(core);` before injecting them, so the API is written once. Kept
// in step with web/fennic-api, which wraps this API for modules.
//
// invoke(command, args) -> Promise of the reply value; rejected with the
//   error text when the call fails or is refused.
// listen(event, handler) -> Promise of an unlisten function; the handler gets
//   { event, id, payload }.
// new Channel(onmessage) -> an object that, passed inside the arguments of a
//   call, lets the shell send that call's messages to onmessage in order.
(function (send) {
  'use strict';
  var CHANNEL = '__fennic_channel__:';
  var parse = JSON.parse;
  var stringify = JSON.stringify;
  var hasOwn = Object.prototype.hasOwnProperty;
  var getPrototypeOf = Object.getPrototypeOf;
  // A string argument from this many characters on travels raw after the
  // call's JSON, so that neither side escapes or parses it.
  var RAW = 64 * 1024;
  var report = typeof reportError === 'function' ? reportError : function (e) { console.error(e); };
  var nextId = 1;
  var pending = new Map();
  var callbacks = new Map();

  function register(fn) {
    var id = nextId++;
    callbacks.set(id, fn);
    return id;
  }

  function invoke(command, args) {
    return new Promise(function (resolve, reject) {
      if (typeof command !== 'string') {
        reject('the command name must be a string');
        return;
      }
      var body;
      try {
        body = encode(command, args === undefined ? {} : args);
      } catch (e) {
        reject('the arguments cannot be sent: ' + (e && e.message ? e.message : String(e)));
        return;
      }
      var id = nextId++;
      pending.set(id, { resolve: resolve, reject: reject });
      try {
        send(id + '\n' + body);
      } catch (e) {
        pending.delete(id);
        reject('the call cannot be sent: ' + (e && e.message ? e.message : String(e)));
      }
    });
  }

  // The call as the bridge takes it: its JSON, or, when a plain argument
  // object has a long string member, the JSON without it (naming it as the
  // "tail") followed by a newline and the string itself. JSON as written
  // here holds no raw newline, so the first one ends it.
  function encode(command, args) {
    var key = null;
    var proto = args !== null && typeof args === 'object' ? getPrototypeOf(args) : undefined;
    if ((proto === Object.prototype || proto === null) && !hasOwn.call(args, 'toJSON')) {
      var longest = RAW - 1;
      for (var k in args) {
        if (hasOwn.call(args, k) && typeof args[k] === 'string' && args[k].length > longest) {
          key = k;
          longest = args[k].length;
        }
      }
    }
    if (key === null) return stringify({ cmd: command, args: args });
    var rest = {};
    for (var name in args) if (hasOwn.call(args, name) && name !== key) rest[name] = args[name];
    return stringify({ cmd: command, args: rest, tail: key }) + '\n' + args[key];
  }

  function listen(event, handler) {
    if (typeof handler !== 'function') return Promise.reject('the handler must be a function');
    var id = register(function (message) { handler(message); });
    return invoke('plugin:event|listen', { event: event, handler: id }).then(function () {
      return function unlisten() {
        if (!callbacks.delete(id)) return Promise.resolve();
        return invoke('plugin:event|unlisten', { event: event, eventId: id }).then(function () {}, function () {});
      };
    }, function (error) {
      callbacks.delete(id);
      throw error;
    });
  }

  class Channel {
    #id;
    #next = 0;
    #held = new Map();
    constructor(onmessage) {
      this.onmessage = typeof onmessage === 'function' ? onmessage : function () {};
      var self = this;
      this.#id = register(function (message, index) {
        self.#held.set(index, message);
        while (self.#held.has(self.#next)) {
          var m = self.#held.get(self.#next);
          self.#held.delete(self.#next);
          self.#next++;
          try { self.onmessage(m); } catch (e) { report(e); }
        }
      });
    }
    get id() { return this.#id; }
    close() { callbacks.delete(this.#id); }
    toJSON() { return CHANNEL + this.#id; }
  }

  function deliver(text) {
    if (typeof text !== 'string') return;
    var m;
    try { m = parse(text); } catch (err) { return; }
    if (!m || typeof m !== 'object') return;
    if (m.kind === 'reply') {
      var p = pending.get(m.id);
      if (!p) return;
      pending.delete(m.id);
      var r = m.reply;
      if (r && r.ok === true) p.resolve(r.value);
      else p.reject(r && typeof r.error === 'string' ? r.error : 'malformed reply from the shell');
    } else if (m.kind === 'event' && Array.isArray(m.ids)) {
      m.ids.forEach(function (id) {
        var fn = callbacks.get(id);
        if (!fn) return;
        try { fn({ event: m.event, id: id, payload: m.payload }); } catch (err) { report(err); }
      });
    } else if (m.kind === 'channel') {
      var ch = callbacks.get(m.id);
      if (ch) ch(m.message, m.index);
    }
  }

  Object.defineProperty(window, 'fennic', {
    value: Object.freeze({ invoke: invoke, listen: listen, Channel: Channel }),
    writable: false,
    configurable: false,
    enumerable: true
  });
  return deliver;
})
