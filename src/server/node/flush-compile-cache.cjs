// Loaded by the embedded server's Node (--require) before server.js.
//
// Node writes its compile cache (NODE_COMPILE_CACHE) only when it exits by
// itself, and the desktop shell always ends its server with a kill, so
// without this the cache would never reach the disk. The cache is written
// here instead: once the server listens (server.js and what it requires at
// start are compiled by then), and after responses, when rendering the first
// pages has compiled the modules they need. A write covers only what is not
// written yet, so the later ones are cheap; they stop after the first
// responses, which is where nearly all compiling happens.
//
// Anything that goes wrong here must not stop the server: a cache that
// cannot be written only costs the next start its head start.
'use strict';
try {
  const { flushCompileCache } = require('node:module');
  const channels = require('node:diagnostics_channel');
  if (typeof flushCompileCache === 'function') {
    const flush = () => {
      try {
        flushCompileCache();
      } catch {
        // Node reports nothing for a failed write; neither does this.
      }
    };
    let pending = false;
    let responsesLeft = 64;
    const flushSoon = () => {
      if (pending) return;
      pending = true;
      setImmediate(() => {
        pending = false;
        flush();
      });
    };
    channels.subscribe('tracing:net.server.listen:asyncEnd', flushSoon);
    const onResponse = () => {
      flushSoon();
      responsesLeft -= 1;
      if (responsesLeft === 0) channels.unsubscribe('http.server.response.finish', onResponse);
    };
    channels.subscribe('http.server.response.finish', onResponse);
  }
} catch {
  // An older Node without these modules' parts: the server starts as before.
}
