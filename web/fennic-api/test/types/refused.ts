// Calls that must not compile: each marked line is a type error (the type
// checker also fails when a marked line compiles).
import { Channel, invoke, saveFile, type SaveFileResult } from '../../index.js';

export async function refused() {
  // @ts-expect-error a misspelt command name
  await invoke('save_fille', { data: '', filename: 'a' });
  // @ts-expect-error a name that is no command at all
  await invoke('custom_thing', { x: 1 });
  // @ts-expect-error save_file needs its arguments
  await invoke('save_file');
  // @ts-expect-error save_file's filename is missing
  await invoke('save_file', { data: '' });
  // @ts-expect-error an argument key in snake case
  await invoke('open_folder', { folder_path: '/tmp' });
  // @ts-expect-error a number where a string goes
  await invoke('write_app_storage_item', { key: 'k', value: 1 });
  // @ts-expect-error a command without arguments takes none
  await invoke('read_app_storage', { key: 'k' });
  // @ts-expect-error exit needs a numeric code
  await invoke('plugin:process|exit', { code: 'three' });
  // @ts-expect-error allowDowngrades is a boolean
  await invoke('plugin:updater|check', { allowDowngrades: 'yes' });
  // @ts-expect-error install needs both handles
  await invoke('plugin:updater|install', { updateRid: 1 });
  // @ts-expect-error onEvent takes a channel of download events, not of anything else
  await invoke('plugin:updater|download', { rid: 1, onEvent: new Channel<string>() });
  // @ts-expect-error onEvent takes a channel, not a callback
  await invoke('plugin:updater|download', { rid: 1, onEvent: (m: unknown) => m });
  // @ts-expect-error the reply is the command's own result
  const wrong: SaveFileResult = await invoke('open_folder', { folderPath: '/tmp' });
  // @ts-expect-error saveFile takes its arguments as one object
  await saveFile('AA==', 'a.png');
  return wrong;
}
