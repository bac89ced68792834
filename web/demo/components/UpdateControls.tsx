'use client';

import { type CSSProperties, useState } from 'react';
import { type DownloadEvent, type UpdateInfo, Channel, invoke, isFennic } from 'fennic-api';

type Phase = 'idle' | 'checking' | 'downloading' | 'downloaded' | 'installing';

function describeFailure(err: unknown): string {
  if (typeof err === 'string') return err;
  if (err instanceof Error) return err.message;
  return String(err);
}

const styles: Record<string, CSSProperties> = {
  row: { display: 'flex', flexWrap: 'wrap', gap: '0.5rem', alignItems: 'center' },
  output: { display: 'block', marginTop: '0.75rem', whiteSpace: 'pre-wrap', wordBreak: 'break-all' },
  progress: { width: '20rem' },
};

/**
 * Looks for a signed update, downloads it with a progress bar and installs
 * it (the program then ends and the new version starts). Ids: update-check,
 * update-result, update-download, update-progress, update-progress-text,
 * update-install, update-error.
 */
export default function UpdateControls() {
  const [phase, setPhase] = useState<Phase>('idle');
  const [update, setUpdate] = useState<UpdateInfo | null>(null);
  const [checked, setChecked] = useState(false);
  const [bytesRid, setBytesRid] = useState<number | null>(null);
  const [received, setReceived] = useState(0);
  const [total, setTotal] = useState<number | null>(null);
  const [error, setError] = useState('');

  async function check() {
    setPhase('checking');
    setError('');
    setBytesRid(null);
    try {
      setUpdate(await invoke('plugin:updater|check'));
      setChecked(true);
    } catch (err) {
      setError(describeFailure(err));
    }
    setPhase('idle');
  }

  async function download() {
    if (!update) return;
    setPhase('downloading');
    setError('');
    setReceived(0);
    setTotal(null);
    const channel = new Channel<DownloadEvent>((message) => {
      if (message.event === 'Started') setTotal(message.data.contentLength);
      else if (message.event === 'Progress') setReceived((n) => n + message.data.chunkLength);
    });
    try {
      setBytesRid(await invoke('plugin:updater|download', { rid: update.rid, onEvent: channel }));
      setPhase('downloaded');
    } catch (err) {
      setError(describeFailure(err));
      setPhase('idle');
    }
  }

  async function install() {
    if (!update || bytesRid === null) return;
    setPhase('installing');
    try {
      await invoke('plugin:updater|install', { updateRid: update.rid, bytesRid });
    } catch (err) {
      setError(describeFailure(err));
      setPhase('downloaded');
    }
  }

  const inShell = isFennic();
  const percent = total ? Math.min(100, Math.round((received / total) * 100)) : null;
  return (
    <section aria-labelledby="update-heading">
      <h2 id="update-heading">Updates</h2>
      <div style={styles.row}>
        <button id="update-check" type="button" disabled={!inShell || phase !== 'idle'} onClick={check}>
          {phase === 'checking' ? 'Checking…' : 'Check for updates'}
        </button>
        <button id="update-download" type="button" disabled={!update || phase !== 'idle'} onClick={download}>
          Download
        </button>
        <button id="update-install" type="button" disabled={bytesRid === null || phase !== 'downloaded'} onClick={install}>
          Install
        </button>
      </div>
      {checked && (
        <output id="update-result" style={styles.output}>
          {update
            ? `Version ${update.version} is available (this is ${update.currentVersion})` +
              (update.date ? `, published ${update.date}` : '') +
              (update.body ? `\n${update.body}` : '')
            : 'No update available.'}
        </output>
      )}
      {(phase === 'downloading' || phase === 'downloaded' || phase === 'installing') && (
        <div style={styles.row}>
          <progress id="update-progress" style={styles.progress} max={total ?? undefined} value={received} />
          <span id="update-progress-text">
            {received} bytes{total !== null ? ` of ${total} (${percent} %)` : ''}
            {phase === 'downloaded' ? ' — verified' : ''}
            {phase === 'installing' ? ' — installing, the program restarts' : ''}
          </span>
        </div>
      )}
      {error && (
        <output id="update-error" style={styles.output}>
          {error}
        </output>
      )}
    </section>
  );
}
