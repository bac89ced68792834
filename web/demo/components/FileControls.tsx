'use client';

import { useState, type ReactNode } from 'react';
import {
  autoSaveFile,
  getDefaultSavePath,
  openExternalUrl,
  openFolder,
  saveFile,
  selectFolder,
} from 'fennic-api';
import styles from './FileControls.module.css';

/** The text's UTF-8 bytes as base64 behind a data-URL header, as save_file and auto_save_file take them. */
function textPayload(text: string): string {
  const bytes = new TextEncoder().encode(text);
  let binary = '';
  // String.fromCharCode takes its arguments on the stack: a slice at a time.
  for (let at = 0; at < bytes.length; at += 0x8000) {
    binary += String.fromCharCode(...bytes.subarray(at, at + 0x8000));
  }
  return `data:text/plain;base64,${btoa(binary)}`;
}

function show(value: unknown): string {
  if (typeof value === 'string') return value;
  try {
    return JSON.stringify(value);
  } catch {
    return String(value);
  }
}

type Status = 'idle' | 'pending' | 'ok' | 'error';

interface FileCommandProps<T> {
  /** The command's name, for the ids cmd-<command> and result-<command>. */
  command: string;
  label: string;
  /** Calls the command; its result object is shown as it came. */
  run: () => Promise<T>;
  /** What the page does with a result besides showing it. */
  onResult?: (result: T) => void;
  children?: ReactNode;
}

/**
 * One command: its inputs, a button and an <output> with the result object
 * (or the error text when the call itself failed).
 */
function FileCommand<T>({ command, label, run, onResult, children }: FileCommandProps<T>) {
  const [status, setStatus] = useState<Status>('idle');
  const [text, setText] = useState('');

  async function invoke() {
    setStatus('pending');
    try {
      const result = await run();
      setStatus('ok');
      setText(show(result));
      onResult?.(result);
    } catch (error) {
      setStatus('error');
      setText(error instanceof Error ? error.message : show(error));
    }
  }

  return (
    <div className={styles.command}>
      {children}
      <div className={styles.action}>
        <button id={`cmd-${command}`} type="button" onClick={invoke} disabled={status === 'pending'}>
          {label}
        </button>
        <output id={`result-${command}`} data-status={status} className={styles.result}>
          {text}
        </output>
      </div>
    </div>
  );
}

interface FieldProps {
  id: string;
  label: string;
  value: string;
  onChange: (value: string) => void;
  placeholder?: string;
}

function Field({ id, label, value, onChange, placeholder }: FieldProps) {
  return (
    <label className={styles.field} htmlFor={id}>
      <span>{label}</span>
      <input id={id} value={value} placeholder={placeholder} onChange={(e) => onChange(e.target.value)} />
    </label>
  );
}

/**
 * Saving files, the standard folders, picking a folder, opening folders and
 * links. A folder that get_default_save_path or select_folder gives back
 * fills the folder fields of auto_save_file and open_folder.
 */
export default function FileControls() {
  const [content, setContent] = useState('Hello from the Fennic demo.\n');
  const [filename, setFilename] = useState('fennic-demo.txt');
  const [defaultPath, setDefaultPath] = useState('');
  const [folder, setFolder] = useState('');
  const [folderPath, setFolderPath] = useState('');
  const [url, setUrl] = useState('https://example.com/search?q=fennic&lang=en');

  const takeFolder = (path: string) => {
    if (!path) return;
    setFolder(path);
    setFolderPath(path);
  };

  return (
    <section id="file-controls" aria-labelledby="file-heading">
      <h2 id="file-heading">Files, folders and links</h2>
      <div className={styles.commands}>
        <label className={styles.field} htmlFor="file-content">
          <span>File content</span>
          <textarea id="file-content" rows={2} value={content} onChange={(e) => setContent(e.target.value)} />
        </label>
        <Field id="file-name" label="File name" value={filename} onChange={setFilename} />

        <FileCommand
          command="save_file"
          label="Save with dialog"
          run={() =>
            saveFile({ data: textPayload(content), filename, defaultPath: defaultPath === '' ? null : defaultPath })
          }
        >
          <Field
            id="save-default-path"
            label="Start at (defaultPath)"
            value={defaultPath}
            onChange={setDefaultPath}
            placeholder="optional: a folder, or a folder and file name"
          />
        </FileCommand>

        <FileCommand
          command="auto_save_file"
          label="Save into folder"
          run={() => autoSaveFile({ data: textPayload(content), folder, filename })}
        >
          <Field id="auto-save-folder" label="Folder" value={folder} onChange={setFolder} />
        </FileCommand>

        <FileCommand
          command="get_default_save_path"
          label="Default folders"
          run={getDefaultSavePath}
          onResult={(paths) => {
            if (folder === '') takeFolder(paths.documents);
          }}
        />

        <FileCommand
          command="select_folder"
          label="Pick a folder"
          run={selectFolder}
          onResult={(picked) => takeFolder(picked.path ?? '')}
        />

        <FileCommand command="open_folder" label="Open folder" run={() => openFolder(folderPath)}>
          <Field id="open-folder-path" label="Folder" value={folderPath} onChange={setFolderPath} />
        </FileCommand>

        <FileCommand command="open_external_url" label="Open link" run={() => openExternalUrl(url)}>
          <Field id="open-url" label="Address" value={url} onChange={setUrl} />
        </FileCommand>
      </div>
    </section>
  );
}
