// Types of the Fennic page API (index.js).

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

// Result objects of the program's own commands. Every member is always
// present; null where it does not apply.

export interface CommandResult {
  success: boolean;
  error: string | null;
}

export interface SaveFileResult {
  success: boolean;
  filePath: string | null;
  cancelled: boolean | null;
  error: string | null;
}

export interface AutoSaveFileResult {
  success: boolean;
  filePath: string | null;
  error: string | null;
}

export interface SelectFolderResult {
  success: boolean;
  path: string | null;
  cancelled: boolean | null;
  error: string | null;
}

/** Each member a folder path, or "" when that folder is not configured. */
export interface DefaultSavePaths {
  documents: string;
  pictures: string;
  videos: string;
  desktop: string;
}

export interface ReadAppStorageResult {
  success: boolean;
  entries: Record<string, string> | null;
  error: string | null;
}

export interface SaveFileArgs {
  /** Base64 of the file's bytes, optionally behind a "data:...;base64," header. */
  data: string;
  filename: string;
  defaultPath?: string | null;
}

export interface AutoSaveFileArgs {
  data: string;
  folder: string;
  filename: string;
}

type NoArgs = Record<string, never>;

/** Commands with their arguments and reply values. */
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
  timeout?: number;
  proxy?: string;
  target?: string;
  allowDowngrades?: boolean;
}

export interface DownloadArgs {
  rid: number;
  onEvent?: unknown;
  headers?: Record<string, string>;
  timeout?: number;
}

export interface CommandMap {
  save_file: { args: SaveFileArgs; result: SaveFileResult };
  auto_save_file: { args: AutoSaveFileArgs; result: AutoSaveFileResult };
  get_default_save_path: { args: NoArgs; result: DefaultSavePaths };
  select_folder: { args: NoArgs; result: SelectFolderResult };
  open_folder: { args: { folderPath: string }; result: CommandResult };
  open_external_url: { args: { url: string }; result: CommandResult };
  read_app_storage: { args: NoArgs; result: ReadAppStorageResult };
  write_app_storage_item: { args: { key: string; value: string }; result: CommandResult };
  remove_app_storage_item: { args: { key: string }; result: CommandResult };
  purge_local_data_and_quit: { args: NoArgs; result: CommandResult };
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

type ArgsOf<K extends keyof CommandMap> = NoArgs extends CommandMap[K]['args']
  ? [args?: CommandMap[K]['args']]
  : [args: CommandMap[K]['args']];

/** Whether the page runs inside the Fennic shell. */
export declare function isFennic(): boolean;

/**
 * Calls a command. Resolves with the reply value; rejects with the error
 * text (a string) when the call fails or the shell refuses it.
 */
export declare function invoke<K extends keyof CommandMap>(command: K, ...args: ArgsOf<K>): Promise<CommandMap[K]['result']>;
/** Any other command; the names above are checked against their own arguments. */
export declare function invoke<T = unknown, C extends string = string>(
  command: C & (C extends keyof CommandMap ? never : unknown),
  args?: Record<string, unknown>,
): Promise<T>;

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

export declare function saveFile(args: SaveFileArgs): Promise<SaveFileResult>;
export declare function autoSaveFile(args: AutoSaveFileArgs): Promise<AutoSaveFileResult>;
export declare function getDefaultSavePath(): Promise<DefaultSavePaths>;
export declare function selectFolder(): Promise<SelectFolderResult>;
export declare function openFolder(folderPath: string): Promise<CommandResult>;
export declare function openExternalUrl(url: string): Promise<CommandResult>;
export declare function readAppStorage(): Promise<ReadAppStorageResult>;
export declare function writeAppStorageItem(key: string, value: string): Promise<CommandResult>;
export declare function removeAppStorageItem(key: string): Promise<CommandResult>;
export declare function purgeLocalDataAndQuit(): Promise<CommandResult>;
