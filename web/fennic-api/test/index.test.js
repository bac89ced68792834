// The module outside the shell, and its mapping of named functions to the
// shell's commands, against a stand-in for window.fennic.
import test from 'node:test';
import assert from 'node:assert/strict';

import * as api from '../index.js';

function withBridge(run) {
  const calls = [];
  const listeners = [];
  const channels = [];
  class Channel {
    constructor(onmessage) {
      this.onmessage = onmessage;
      this.closed = false;
      channels.push(this);
    }
    get id() { return 41; }
    close() { this.closed = true; }
    toJSON() { return '__fennic_channel__:41'; }
  }
  globalThis.fennic = {
    invoke(command, args) {
      calls.push([command, args]);
      return Promise.resolve({ command });
    },
    listen(event, handler) {
      listeners.push([event, handler]);
      return Promise.resolve(async () => {});
    },
    Channel,
  };
  return Promise.resolve(run({ calls, listeners, channels })).finally(() => {
    delete globalThis.fennic;
  });
}

function isErrorSaying(text) {
  return (e) => e instanceof Error && e.message === text;
}

test('outside the shell every call is refused with an Error saying so', async () => {
  assert.equal(api.isFennic(), false);
  const outside = 'the Fennic shell bridge is not available: the page is not running inside Fennic';
  await assert.rejects(api.invoke('plugin:app|version'), isErrorSaying(outside));
  await assert.rejects(api.listen('x', () => {}), isErrorSaying(outside));
  await assert.rejects(api.getVersion(), isErrorSaying(outside));
  assert.throws(() => new api.Channel(), isErrorSaying(outside));
});

// The shell's bridge rejects with its own text (or, should a script of the
// page have thrown, with whatever was thrown); the module hands on an Error
// with that text, whichever way the call went.
test('a failed call rejects with an Error whose message is the bridge\'s text', async () => {
  const thrown = new TypeError('already an Error');
  const cases = [
    { reason: 'command `no_such_command` not found', message: 'command `no_such_command` not found' },
    { reason: 'invalid argument `key` of command `remove_app_storage_item`: expected a string, found null',
      message: 'invalid argument `key` of command `remove_app_storage_item`: expected a string, found null' },
    { reason: '', message: '' },
    { reason: thrown, message: 'already an Error', same: thrown },
    { reason: 42, message: '42' },
  ];
  for (const c of cases) {
    globalThis.fennic = {
      invoke: () => Promise.reject(c.reason),
      listen: () => Promise.reject(c.reason),
      Channel: class {},
    };
    try {
      for (const call of [() => api.invoke('open_folder', { folderPath: '/x' }), () => api.listen('e', () => {}),
        () => api.writeAppStorageItem('k', 'v')]) {
        await assert.rejects(call(), (e) => {
          assert.ok(e instanceof Error, `${String(c.reason)}: not an Error`);
          assert.equal(e.message, c.message);
          if (c.same) assert.equal(e, c.same);
          return true;
        });
      }
    } finally {
      delete globalThis.fennic;
    }
  }
});

test('named functions call the commands with their argument keys', () =>
  withBridge(async ({ calls }) => {
    assert.equal(api.isFennic(), true);
    await api.getVersion();
    await api.getIdentifier();
    await api.getShellVersion();
    await api.exit(3);
    await api.exit();
    await api.relaunch();
    await api.emit('saved');
    await api.emit('saved', { path: '/x' });
    await api.emitTo('main', 'e', 1);
    await new api.Resource(7).close();
    await api.saveFile({ data: 'AA==', filename: 'a.png', defaultPath: null });
    await api.autoSaveFile({ data: 'AA==', folder: '/f', filename: 'n' });
    await api.getDefaultSavePath();
    await api.selectFolder();
    await api.openFolder('/tmp');
    await api.openExternalUrl('https://example.com');
    await api.readAppStorage();
    await api.writeAppStorageItem('k', 'v');
    await api.removeAppStorageItem('k');
    await api.purgeLocalDataAndQuit();
    assert.deepEqual(calls, [
      ['plugin:app|version', undefined],
      ['plugin:app|identifier', undefined],
      ['plugin:app|shell_version', undefined],
      ['plugin:process|exit', { code: 3 }],
      ['plugin:process|exit', { code: 0 }],
      ['plugin:process|restart', undefined],
      ['plugin:event|emit', { event: 'saved', payload: null }],
      ['plugin:event|emit', { event: 'saved', payload: { path: '/x' } }],
      ['plugin:event|emit_to', { target: 'main', event: 'e', payload: 1 }],
      ['plugin:resources|close', { rid: 7 }],
      ['save_file', { data: 'AA==', filename: 'a.png', defaultPath: null }],
      ['auto_save_file', { data: 'AA==', folder: '/f', filename: 'n' }],
      ['get_default_save_path', undefined],
      ['select_folder', undefined],
      ['open_folder', { folderPath: '/tmp' }],
      ['open_external_url', { url: 'https://example.com' }],
      ['read_app_storage', undefined],
      ['write_app_storage_item', { key: 'k', value: 'v' }],
      ['remove_app_storage_item', { key: 'k' }],
      ['purge_local_data_and_quit', undefined],
    ]);
  }));

test('a channel wraps the shell\'s own and serialises as it does', () =>
  withBridge(({ channels }) => {
    const received = [];
    const channel = new api.Channel((m) => received.push(m));
    assert.equal(channel.id, 41);
    assert.equal(JSON.stringify({ onEvent: channel }), '{"onEvent":"__fennic_channel__:41"}');
    assert.equal(channels.length, 1);
    channels[0].onmessage('first');
    // A message reaches the handler set at the time it arrives.
    channel.onmessage = (m) => received.push(['later', m]);
    channels[0].onmessage('second');
    assert.deepEqual(received, ['first', ['later', 'second']]);
    channel.close();
    assert.equal(channels[0].closed, true);
  }));

test('listen hands the handler to the shell', () =>
  withBridge(async ({ listeners }) => {
    const handler = () => {};
    const unlisten = await api.listen(api.SINGLE_INSTANCE_FOCUS_EVENT, handler);
    assert.equal(typeof unlisten, 'function');
    assert.deepEqual(listeners, [['fennic-single-instance-focus', handler]]);
  }));
