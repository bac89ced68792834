// The page API's transport in the page's own script world of the top frame
// on WebKitGTK; the API itself is page_api_core.js, passed in as `publish`.
//
// Calls go to the bridge script of the shell's own world
// (bridge_world.js) as DOM events on the document whose detail is
// "{call id}\n{call}", and deliveries come back the same way as JSON text.
// The DOM functions are taken before any script of the page runs, so the
// page cannot reroute them later.
(function (publish) {
  'use strict';
  if (window !== window.top || Object.prototype.hasOwnProperty.call(window, 'fennic')) return;
  var CALL = '__fennic_call__';
  var DELIVER = '__fennic_deliver__';
  var doc = document;
  var dispatch = EventTarget.prototype.dispatchEvent;
  var listenOn = EventTarget.prototype.addEventListener;
  var Custom = CustomEvent;

  var deliver = publish(function (call) { dispatch.call(doc, new Custom(CALL, { detail: call })); });

  listenOn.call(doc, DELIVER, function (e) { deliver(e.detail); });
})
