// Types of the Fennic page API (index.js).

// The program's own commands, their arguments and result objects, come from
// the one description of the page commands (commands.d.ts). Every member of
// a result is always present; null where it does not apply.
import type { PageCommands } from './commands.js';
export * from './commands.js';

/** The event the shell sends when a second launch brought the window to the front. */
export declare const SINGLE_INSTANCE_FOCUS_EVENT: 'fennic-single-instance-focus';

/** An event as a listener receives it. */
export interface FennicEvent<T> {
  event: string;
  /** The id of the listener that receives it. */
  id: number;
  payload: T;
}

export type UnlistenFn = () => Promise<void>;

/** What the shell publishes as `window.fennic`. */
export interface FennicBridge {
  invoke<T = unknown>(command: string, args?: unknown): Promise<T>;
  listen<T = unknown>(event: string, handler: (event: FennicEvent<T>) => void): Promise<UnlistenFn>;
  Channel: new <T = unknown>(onmessage?: (message: T) => void) => {
    readonly id: number;
    onmessage: (message: T) => void;
    close(): void;
    toJSON(): string;
  };
}

type NoArgs = Record<string, never>;

// The update client ("plugin:updater|…").

/** A found update; `rid` names it in download and install. */
export interface UpdateInfo {
  rid: number;
  currentVersion: string;
  version: string;
  date: string | null;
  body: string | null;
  rawJson: Record<string, unknown>;
}

/** Progress messages of a download, in this order. */
export type DownloadEvent =
  | { event: 'Started'; data: { contentLength: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished' };

export interface CheckArgs {
  headers?: Record<string, string>;
  /** Milliseconds for the whole check, more than 0; without it the check ends after 60 s. */
  timeout?: number;
  proxy?: string;
  target?: string;
  allowDowngrades?: boolean;
}

export interface DownloadArgs {
  rid: number;
  /** Receives the download's progress messages. */
  onEvent?: Channel<DownloadEvent>;
  headers?: Record<string, string>;
  /** Milliseconds for the whole download, more than 0. */
  timeout?: number;
}

/**
 * Every command a page may call, with its arguments and reply value: the
 * program's own (PageCommands) and the shell's. A program with commands of
 * its own may add them by merging into this interface
 * (`declare module 'fennic-api' { interface CommandMap { ... } }`).
 */
export interface CommandMap extends PageCommands {
  'plugin:app|version': { args: NoArgs; result: string };
  'plugin:app|identifier': { args: NoArgs; result: string };
  'plugin:app|shell_version': { args: NoArgs; result: string };
  'plugin:event|emit': { args: { event: string; payload?: unknown }; result: null };
  'plugin:event|emit_to': { args: { target: string | { label: string }; event: string; payload?: unknown }; result: null };
  'plugin:process|exit': { args: { code: number }; result: null };
  'plugin:process|restart': { args: NoArgs; result: null };
  'plugin:resources|close': { args: { rid: number }; result: null };
  'plugin:updater|check': { args: CheckArgs; result: UpdateInfo | null };
  'plugin:updater|download': { args: DownloadArgs; result: number };
  'plugin:updater|install': { args: { updateRid: number; bytesRid: number }; result: never };
  'plugin:updater|download_and_install': { args: DownloadArgs; result: never };
}

/** The name of a command a page may call. */
export type CommandName = keyof CommandMap;
/** The arguments of a command. */
export type CommandArgs<K extends CommandName> = CommandMap[K]['args'];
/** The reply value of a command. */
export type CommandReply<K extends CommandName> = CommandMap[K]['result'];
/** What follows the command's name in `invoke`: its arguments, which may be left out when it needs none. */
export type InvokeArgs<K extends CommandName> = NoArgs extends CommandArgs<K>
  ? [args?: CommandArgs<K>]
  : [args: CommandArgs<K>];

/** Whether the page runs inside the Fennic shell. */
export declare function isFennic(): boolean;

/**
 * Calls a command. Resolves with the reply value; rejects with an `Error`
 * whose message is the shell's text when the call fails or the shell
 * refuses it. A name that is not a command, or arguments that are not the
 * command's, do not compile.
 */
export declare function invoke<K extends CommandName>(command: K, ...args: InvokeArgs<K>): Promise<CommandReply<K>>;

/**
 * Listens to an event. Resolves with a function that stops listening once
 * the shell has registered the listener; rejects with an `Error` as
 * `invoke` does.
 */
export declare function listen<T = unknown>(event: string, handler: (event: FennicEvent<T>) => void): Promise<UnlistenFn>;
export declare function emit(event: string, payload?: unknown): Promise<null>;
export declare function emitTo(windowLabel: string, event: string, payload?: unknown): Promise<null>;

export declare class Channel<T = unknown> {
  constructor(onmessage?: (message: T) => void);
  onmessage: (message: T) => void;
  readonly id: number;
  close(): void;
  toJSON(): string;
}

export declare class Resource {
  constructor(rid: number);
  readonly rid: number;
  close(): Promise<null>;
}

export declare function getVersion(): Promise<string>;
export declare function getIdentifier(): Promise<string>;
export declare function getShellVersion(): Promise<string>;
export declare function exit(code?: number): Promise<null>;
export declare function relaunch(): Promise<null>;

// The program's own commands as functions.
export declare function saveFile(args: CommandArgs<'save_file'>): Promise<CommandReply<'save_file'>>;
export declare function autoSaveFile(args: CommandArgs<'auto_save_file'>): Promise<CommandReply<'auto_save_file'>>;
export declare function getDefaultSavePath(): Promise<CommandReply<'get_default_save_path'>>;
export declare function selectFolder(): Promise<CommandReply<'select_folder'>>;
export declare function openFolder(folderPath: string): Promise<CommandReply<'open_folder'>>;
export declare function openExternalUrl(url: string): Promise<CommandReply<'open_external_url'>>;
export declare function readAppStorage(): Promise<CommandReply<'read_app_storage'>>;
export declare function writeAppStorageItem(key: string, value: string): Promise<CommandReply<'write_app_storage_item'>>;
export declare function removeAppStorageItem(key: string): Promise<CommandReply<'remove_app_storage_item'>>;
export declare function purgeLocalDataAndQuit(): Promise<CommandReply<'purge_local_data_and_quit'>>;
