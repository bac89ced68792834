// Generated from src/commands/page_commands.json by scripts/page-commands.mjs: edit the description
// and run the script again, never this file.

export interface CommandResult {
  success: boolean;
  error: string | null;
}

export interface SaveFileResult {
  success: boolean;
  filePath: string | null;
  cancelled: true | null;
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
  cancelled: true | null;
  error: null;
}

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

/** The arguments of `save_file`. */
export interface SaveFileArgs {
  /** Base64 of the file's bytes, optionally behind a "data:...;base64," header. */
  data: string;
  filename: string;
  defaultPath?: string | null;
}

/** The arguments of `auto_save_file`. */
export interface AutoSaveFileArgs {
  /** Base64 of the file's bytes, optionally behind a "data:...;base64," header. */
  data: string;
  folder: string;
  filename: string;
}

/** The arguments of `open_folder`. */
export interface OpenFolderArgs {
  folderPath: string;
}

/** The arguments of `open_external_url`. */
export interface OpenExternalUrlArgs {
  url: string;
}

/** The arguments of `write_app_storage_item`. */
export interface WriteAppStorageItemArgs {
  key: string;
  value: string;
}

/** The arguments of `remove_app_storage_item`. */
export interface RemoveAppStorageItemArgs {
  key: string;
}

/** The program's own commands: their arguments and reply values. */
export interface PageCommands {
  /** Asks the user where to save, then writes the decoded payload there. */
  save_file: { args: SaveFileArgs; result: SaveFileResult };
  /** Writes the decoded payload into the folder, without asking. */
  auto_save_file: { args: AutoSaveFileArgs; result: AutoSaveFileResult };
  /** The user's standard folders, each a path or "". */
  get_default_save_path: { args: Record<string, never>; result: DefaultSavePaths };
  /** Lets the user pick a folder. */
  select_folder: { args: Record<string, never>; result: SelectFolderResult };
  /** Shows the folder in the file manager. */
  open_folder: { args: OpenFolderArgs; result: CommandResult };
  /** Opens the address in the default browser. */
  open_external_url: { args: OpenExternalUrlArgs; result: CommandResult };
  /** Every entry of the app storage. */
  read_app_storage: { args: Record<string, never>; result: ReadAppStorageResult };
  /** Sets one entry of the app storage. */
  write_app_storage_item: { args: WriteAppStorageItemArgs; result: CommandResult };
  /** Removes one entry of the app storage. */
  remove_app_storage_item: { args: RemoveAppStorageItemArgs; result: CommandResult };
  /** Deletes the program's local data and ends it. */
  purge_local_data_and_quit: { args: Record<string, never>; result: CommandResult };
}
