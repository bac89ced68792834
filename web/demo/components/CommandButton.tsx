'use client';

import { useState } from 'react';
import { type CommandName, type InvokeArgs, invoke, isFennic } from 'fennic-api';

export interface CommandButtonProps<K extends CommandName = CommandName> {
  /** Native command passed to the page API's invoke. */
  command: K;
  /** Arguments passed along with the command. */
  args?: InvokeArgs<K>[0];
  /** Button text; defaults to the command name. */
  label?: string;
}

function show(value: unknown): string {
  if (value === undefined) return 'ok';
  if (typeof value === 'string') return value;
  try {
    return JSON.stringify(value);
  } catch {
    return String(value);
  }
}

/**
 * One control per native command: a button that invokes the command and an
 * <output> showing its result or error. Ids derive from the command name:
 * cmd-<command> for the button, result-<command> for the output.
 */
export default function CommandButton<K extends CommandName>({ command, args, label }: CommandButtonProps<K>) {
  const [result, setResult] = useState('');
  const [status, setStatus] = useState<'idle' | 'pending' | 'ok' | 'error'>('idle');

  async function run() {
    if (!isFennic()) {
      setStatus('error');
      setResult('native bridge not available');
      return;
    }
    setStatus('pending');
    try {
      const value: unknown = await invoke(command, ...([args] as InvokeArgs<K>));
      setStatus('ok');
      setResult(show(value));
    } catch (err) {
      setStatus('error');
      // The page API rejects with an Error carrying the shell's text.
      setResult(err instanceof Error ? err.message : show(err));
    }
  }

  return (
    <div className="control">
      <button id={`cmd-${command}`} type="button" onClick={run} disabled={status === 'pending'}>
        {label ?? command}
      </button>
      <output id={`result-${command}`} data-status={status}>
        {result}
      </output>
    </div>
  );
}
