// The page side of the Fennic shell as an ES module. Inside the shell's
// window the shell publishes `window.fennic` before any page script runs;
// this module wraps it with named commands and types (index.d.ts). Outside
// the shell every call is rejected with a message saying so.

const NOT_IN_SHELL = 'the Fennic shell bridge is not available: the page is not running inside Fennic';

/** The event the shell sends when a second launch brought the window to the front. */
export const SINGLE_INSTANCE_FOCUS_EVENT = 'fennic-single-instance-focus';

// The shell's bridge rejects with its text; the module's promises reject
// with an Error carrying that text, as pages expect of a failed call.
function asError(reason) {
  if (reason instanceof Error) return reason;
  return new Error(typeof reason === 'string' ? reason : String(reason));
}

function rejected(reason) {
  return Promise.reject(asError(reason));
}

function bridge() {
  const candidate = typeof globalThis !== 'undefined' ? globalThis.fennic : undefined;
  return candidate && typeof candidate.invoke === 'function' ? candidate : undefined;
}

/** Whether the page runs inside the Fennic shell. */
export function isFennic() {
  return bridge() !== undefined;
}

/**
 * Calls a command. Resolves with the reply value; rejects with an Error
 * whose message is the shell's text when the call fails or the shell
 * refuses it.
 */
export function invoke(command, args) {
  const b = bridge();
  if (!b) return rejected(NOT_IN_SHELL);
  return b.invoke(command, args).then(undefined, rejected);
}

/**
 * Listens to an event. Resolves with a function that stops listening once
 * the shell has registered the listener; rejects as `invoke` does.
 */
export function listen(event, handler) {
  const b = bridge();
  if (!b) return rejected(NOT_IN_SHELL);
  return b.listen(event, handler).then(undefined, rejected);
}

/** Sends an event to every page and listener. */
export function emit(event, payload) {
  return invoke('plugin:event|emit', { event, payload: payload === undefined ? null : payload });
}

/** Sends an event to the pages of one window. */
export function emitTo(windowLabel, event, payload) {
  return invoke('plugin:event|emit_to', { target: windowLabel, event, payload: payload === undefined ? null : payload });
}

/**
 * A stream of messages from the shell for one call: pass the channel inside
 * the call's arguments; its messages reach `onmessage` in the order sent.
 */
export class Channel {
  #inner;

  constructor(onmessage) {
    const b = bridge();
    if (!b) throw new Error(NOT_IN_SHELL);
    this.onmessage = typeof onmessage === 'function' ? onmessage : () => {};
    this.#inner = new b.Channel((message) => this.onmessage(message));
  }

  get id() {
    return this.#inner.id;
  }

  /** Stops delivering messages to this channel. */
  close() {
    this.#inner.close();
  }

  toJSON() {
    return this.#inner.toJSON();
  }
}

/** Something the shell keeps for the page, known by its id. */
export class Resource {
  constructor(rid) {
    this.rid = rid;
  }

  /** Lets the shell drop it. */
  close() {
    return invoke('plugin:resources|close', { rid: this.rid });
  }
}

export function getVersion() {
  return invoke('plugin:app|version');
}

export function getIdentifier() {
  return invoke('plugin:app|identifier');
}

export function getShellVersion() {
  return invoke('plugin:app|shell_version');
}

/** Ends the program with the exit code, after its usual shutdown. */
export function exit(code = 0) {
  return invoke('plugin:process|exit', { code });
}

/** Starts the program anew. */
export function relaunch() {
  return invoke('plugin:process|restart');
}

// The program's own commands.

export function saveFile(args) {
  return invoke('save_file', args);
}

export function autoSaveFile(args) {
  return invoke('auto_save_file', args);
}

export function getDefaultSavePath() {
  return invoke('get_default_save_path');
}

export function selectFolder() {
  return invoke('select_folder');
}

export function openFolder(folderPath) {
  return invoke('open_folder', { folderPath });
}

export function openExternalUrl(url) {
  return invoke('open_external_url', { url });
}

export function readAppStorage() {
  return invoke('read_app_storage');
}

export function writeAppStorageItem(key, value) {
  return invoke('write_app_storage_item', { key, value });
}

export function removeAppStorageItem(key) {
  return invoke('remove_app_storage_item', { key });
}

export function purgeLocalDataAndQuit() {
  return invoke('purge_local_data_and_quit');
}
