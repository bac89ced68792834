// Loaded into the embedded server with NODE_OPTIONS=--require by
// bench/startup_timeline.py: appends the server's own milestones, in the
// same "{name} {monotonic nanoseconds}" form as the shell's start-up trace,
// to the file named by FENNIC_STARTUP_TRACE.
'use strict';
const fs = require('fs');
const http = require('http');
const file = process.env.FENNIC_STARTUP_TRACE;
function mark(name) {
  if (file) fs.appendFileSync(file, `${name} ${process.hrtime.bigint()}\n`);
}
mark('node-preload');
const listen = http.Server.prototype.listen;
http.Server.prototype.listen = function (...args) {
  this.once('listening', () => mark('node-listening'));
  let first = true;
  // A connection is taken as soon as the event loop is free; its request
  // event follows once the server's own handler is ready for it.
  // The shell's readiness probe makes the first connection; the page's
  // request comes on a later one.
  let connections = 0;
  this.on('connection', () => {
    connections += 1;
    if (connections <= 3) mark(`node-connection-${connections}`);
  });
  // The first response's end shows how long the first page waited for the
  // server's own start after the listen (Next.js readies its handlers
  // then) and took to render.
  this.on('request', (request, response) => {
    if (first) {
      mark('node-first-request');
      response.once('finish', () => mark('node-first-response'));
    }
    first = false;
  });
  return listen.apply(this, args);
};
