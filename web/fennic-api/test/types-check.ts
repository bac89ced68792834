// Compiled (not run) by the type checker: right calls pass, wrong ones
// must be refused where marked.
import { invoke, listen, Channel, getVersion, saveFile, type SaveFileResult, type FennicEvent } from '../index.js';

async function main() {
  const v: string = await getVersion();
  const r: SaveFileResult = await invoke('save_file', { data: 'AA==', filename: 'a.png' });
  const paths = await invoke('get_default_save_path');
  const docs: string = paths.documents;
  const any = await invoke<number>('custom_thing', { x: 1 });
  const un = await listen<{ a: number }>('e', (e: FennicEvent<{ a: number }>) => e.payload.a);
  await un();
  const ch = new Channel<{ event: string }>((m) => m.event);
  await invoke('plugin:process|exit', { code: 3 });
  await saveFile({ data: '', filename: 'x', defaultPath: null });
  const update = await invoke('plugin:updater|check', { allowDowngrades: true, timeout: 30000 });
  const bytes: number | undefined = update
    ? await invoke('plugin:updater|download', { rid: update.rid, onEvent: ch })
    : undefined;
  // @ts-expect-error allowDowngrades is a boolean
  await invoke('plugin:updater|check', { allowDowngrades: 'yes' });
  // @ts-expect-error install needs both handles
  await invoke('plugin:updater|install', { updateRid: 1 });
  // @ts-expect-error save_file needs its arguments
  await invoke('save_file');
  // @ts-expect-error exit needs a numeric code
  await invoke('plugin:process|exit', { code: 'three' });
  return [v, r, docs, any, ch, bytes];
}
main();
