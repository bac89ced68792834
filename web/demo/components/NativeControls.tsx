'use client';

import CommandButton, { type CommandButtonProps } from '@/components/CommandButton';

/**
 * The native commands this page offers, one control each. Add an entry here
 * when the shell gains a command.
 */
const COMMANDS: CommandButtonProps[] = [
  { command: 'plugin:app|version', label: 'Show app version' },
  { command: 'read_app_storage', label: 'Read app storage' },
];

export default function NativeControls() {
  return (
    <section id="native-controls" aria-labelledby="native-heading">
      <h2 id="native-heading">Native commands</h2>
      {COMMANDS.length === 0 ? (
        <p id="no-commands">No native commands yet.</p>
      ) : (
        <div className="controls">
          {COMMANDS.map((c) => (
            <CommandButton key={c.command} {...c} />
          ))}
        </div>
      )}
    </section>
  );
}
