'use client';

import { type CSSProperties, type FormEvent, useCallback, useEffect, useState } from 'react';
import {
  type CommandResult,
  type ReadAppStorageResult,
  isFennic,
  purgeLocalDataAndQuit,
  readAppStorage,
  removeAppStorageItem,
  writeAppStorageItem,
} from 'fennic-api';

/** The last command's reply, or the error that made the call itself fail. */
interface Outcome {
  command: string;
  status: 'ok' | 'failed' | 'error';
  text: string;
}

type Busy = 'idle' | 'pending';

// Commands report failure inside their result; a rejected call (refused,
// wrong arguments, not inside the shell) rejects with an Error carrying the
// shell's text.
function describeFailure(err: unknown): string {
  if (typeof err === 'string') return err;
  if (err instanceof Error) return err.message;
  return String(err);
}

function outcomeOf(command: string, result: CommandResult | ReadAppStorageResult): Outcome {
  return { command, status: result.success ? 'ok' : 'failed', text: JSON.stringify(result) };
}

const styles: Record<string, CSSProperties> = {
  form: { display: 'flex', flexWrap: 'wrap', gap: '0.5rem', alignItems: 'end' },
  label: { display: 'flex', flexDirection: 'column', fontSize: '0.9rem' },
  table: { borderCollapse: 'collapse', marginTop: '0.75rem', width: '100%' },
  cell: { borderTop: '1px solid rgba(128, 128, 128, 0.4)', padding: '0.25rem 0.5rem', verticalAlign: 'top', textAlign: 'left' },
  value: { whiteSpace: 'pre-wrap', wordBreak: 'break-all' },
  output: { display: 'block', marginTop: '0.75rem', wordBreak: 'break-all' },
  danger: { marginTop: '1rem', display: 'flex', flexWrap: 'wrap', gap: '0.5rem', alignItems: 'center' },
};

/**
 * A small editor for the app storage file (read_app_storage,
 * write_app_storage_item, remove_app_storage_item) and the purge command
 * behind a two-step confirmation. Ids: storage-key, storage-value,
 * storage-write, storage-reload, storage-entries, storage-edit-<n>,
 * storage-remove-<n> (n = row), storage-result, purge-start, purge-confirm,
 * purge-cancel, purge-result.
 */
export default function StorageControls() {
  const [entries, setEntries] = useState<Record<string, string> | null>(null);
  const [key, setKey] = useState('');
  const [value, setValue] = useState('');
  const [outcome, setOutcome] = useState<Outcome | null>(null);
  const [busy, setBusy] = useState<Busy>('idle');
  const [confirming, setConfirming] = useState(false);
  const [purgeText, setPurgeText] = useState('');

  // Runs one call at a time and shows what it gave.
  const run = useCallback(async (command: string, call: () => Promise<Outcome>) => {
    setBusy('pending');
    try {
      setOutcome(await call());
    } catch (err) {
      setOutcome({ command, status: 'error', text: describeFailure(err) });
    } finally {
      setBusy('idle');
    }
  }, []);

  // Reads the store; the list shows what the file holds now.
  const load = useCallback(async (): Promise<Outcome> => {
    const result = await readAppStorage();
    setEntries(result.success ? result.entries : null);
    return outcomeOf('read_app_storage', result);
  }, []);

  // After a change the list is read again, but the change's own reply stays
  // on show unless that read fails.
  const change = useCallback(
    async (command: string, result: CommandResult): Promise<Outcome> => {
      const shown = outcomeOf(command, result);
      const reread = await load();
      return reread.status === 'ok' ? shown : reread;
    },
    [load],
  );

  useEffect(() => {
    if (!isFennic()) {
      setOutcome({ command: 'read_app_storage', status: 'error', text: 'not running inside Fennic' });
      return;
    }
    void run('read_app_storage', load);
  }, [run, load]);

  function save(e: FormEvent) {
    e.preventDefault();
    void run('write_app_storage_item', async () => change('write_app_storage_item', await writeAppStorageItem(key, value)));
  }

  function remove(k: string) {
    void run('remove_app_storage_item', async () => change('remove_app_storage_item', await removeAppStorageItem(k)));
  }

  async function purge() {
    setConfirming(false);
    setPurgeText('purging…');
    try {
      // On success the program is already on its way out; the reply may not
      // arrive before the window closes.
      const result = await purgeLocalDataAndQuit();
      setPurgeText(JSON.stringify(result));
    } catch (err) {
      setPurgeText(describeFailure(err));
    }
  }

  const rows = entries ? Object.entries(entries).sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0)) : [];
  const pending = busy === 'pending';

  return (
    <section id="storage-controls" aria-labelledby="storage-heading">
      <h2 id="storage-heading">App storage</h2>
      <form style={styles.form} onSubmit={save}>
        <label style={styles.label}>
          Key
          <input id="storage-key" value={key} onChange={(e) => setKey(e.target.value)} autoComplete="off" />
        </label>
        <label style={styles.label}>
          Value
          <input id="storage-value" value={value} onChange={(e) => setValue(e.target.value)} autoComplete="off" />
        </label>
        <button id="storage-write" type="submit" disabled={pending}>
          Save item
        </button>
        <button id="storage-reload" type="button" disabled={pending} onClick={() => void run('read_app_storage', load)}>
          Reload
        </button>
      </form>

      {entries !== null && rows.length === 0 ? <p id="storage-empty">Nothing stored.</p> : null}
      {rows.length > 0 ? (
        <table id="storage-entries" style={styles.table}>
          <thead>
            <tr>
              <th style={styles.cell}>Key</th>
              <th style={styles.cell}>Value</th>
              <th style={styles.cell} />
            </tr>
          </thead>
          <tbody>
            {rows.map(([k, v], n) => (
              <tr key={k}>
                <td style={styles.cell}>
                  <code style={styles.value}>{k}</code>
                </td>
                <td style={styles.cell}>
                  <code style={styles.value}>{v}</code>
                </td>
                <td style={styles.cell}>
                  <button
                    id={`storage-edit-${n}`}
                    type="button"
                    onClick={() => {
                      setKey(k);
                      setValue(v);
                    }}
                  >
                    Edit
                  </button>{' '}
                  <button id={`storage-remove-${n}`} type="button" disabled={pending} onClick={() => remove(k)}>
                    Remove
                  </button>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      ) : null}

      <output id="storage-result" style={styles.output} data-status={pending ? 'pending' : (outcome?.status ?? 'idle')}>
        {outcome ? (
          <>
            <code>{outcome.command}</code>: <code>{outcome.text}</code>
          </>
        ) : null}
      </output>

      <div style={styles.danger}>
        {confirming ? (
          <>
            <span id="purge-question">Delete all local data of this app and quit?</span>
            <button id="purge-confirm" type="button" onClick={() => void purge()}>
              Delete and quit
            </button>
            <button id="purge-cancel" type="button" onClick={() => setConfirming(false)}>
              Cancel
            </button>
          </>
        ) : (
          <button id="purge-start" type="button" onClick={() => setConfirming(true)}>
            Purge local data and quit…
          </button>
        )}
        <output id="purge-result">{purgeText}</output>
      </div>
    </section>
  );
}
