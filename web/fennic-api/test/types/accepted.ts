// Calls a page makes: each must compile, with the reply typed as the
// command's.
import {
  Channel,
  getVersion,
  invoke,
  listen,
  saveFile,
  type CommandResult,
  type DefaultSavePaths,
  type DownloadEvent,
  type FennicEvent,
  type SaveFileResult,
  type SelectFolderResult,
} from '../../index.js';

export async function accepted() {
  const version: string = await getVersion();
  const saved: SaveFileResult = await invoke('save_file', { data: 'AA==', filename: 'a.png' });
  await invoke('save_file', { data: 'AA==', filename: 'a.png', defaultPath: null });
  const paths: DefaultSavePaths = await invoke('get_default_save_path');
  const picked: SelectFolderResult = await invoke('select_folder', {});
  const opened: CommandResult = await invoke('open_folder', { folderPath: paths.documents });
  const stored = await invoke('read_app_storage');
  const entries: Record<string, string> | null = stored.entries;
  await invoke('write_app_storage_item', { key: 'k', value: 'v' });
  await saveFile({ data: '', filename: 'x', defaultPath: null });

  const unlisten = await listen<{ a: number }>('e', (e: FennicEvent<{ a: number }>) => e.payload.a);
  await unlisten();
  await invoke('plugin:process|exit', { code: 3 });

  const update = await invoke('plugin:updater|check', { allowDowngrades: true, timeout: 30000 });
  const progress = new Channel<DownloadEvent>((message) => {
    if (message.event === 'Progress') console.log(message.data.chunkLength);
    if (message.event === 'Started') console.log(message.data.contentLength);
  });
  const bytes: number | undefined = update
    ? await invoke('plugin:updater|download', { rid: update.rid, onEvent: progress })
    : undefined;

  // A failed call rejects with an Error.
  const message: string = await invoke('open_external_url', { url: 'x' }).then(
    (r) => String(r.error),
    (e: Error) => e.message,
  );
  return [version, saved, picked, opened, entries, bytes, message];
}
