#!/usr/bin/env node
// Writes the page API's types of the program's own commands
// (web/fennic-api/commands.d.ts) from their one description,
// src/commands/page_commands.json, which the program's command table is
// built from too (cmake/page_commands.cmake). With --check it writes
// nothing and fails when the file is not what the description gives, so a
// command described on one side only cannot pass the tests.
//
// Usage: node scripts/page-commands.mjs [--check] [--description FILE] [--types FILE]
//   --check             write nothing; exit 1 when the types file is out of date
//   --description FILE  the description (default: src/commands/page_commands.json)
//   --types FILE        the types file (default: web/fennic-api/commands.d.ts)
import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';

// The usage is the comment block at the top of this file.
function usage() {
  const lines = readFileSync(fileURLToPath(import.meta.url), 'utf8').split('\n').slice(1);
  const end = lines.findIndex((line) => !line.startsWith('//'));
  return lines.slice(0, end).map((line) => line.replace(/^\/\/ ?/, '')).join('\n') + '\n';
}

const root = join(dirname(fileURLToPath(import.meta.url)), '..');

function fail(message) {
  process.stderr.write(`page-commands: ${message}\n`);
  process.exit(1);
}

function parseArguments(argv) {
  const options = {
    check: false,
    description: join(root, 'src/commands/page_commands.json'),
    types: join(root, 'web/fennic-api/commands.d.ts'),
  };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    if (a === '--help' || a === '-h') {
      process.stdout.write(usage());
      process.exit(0);
    } else if (a === '--check') {
      options.check = true;
    } else if ((a === '--description' || a === '--types') && i + 1 < argv.length) {
      options[a.slice(2)] = argv[++i];
    } else {
      fail(`unknown argument: ${a} (see --help)`);
    }
  }
  return options;
}

const NAME = /^[a-z][a-z0-9_]*$/;
const KEY = /^[A-Za-z][A-Za-z0-9]*$/;
const TYPE_NAME = /^[A-Z][A-Za-z0-9]*$/;

// Checks what the C++ side relies on as well, so that both sides refuse the
// same mistakes.
function validate(description) {
  const problems = [];
  const results = description.results ?? {};
  for (const [name, members] of Object.entries(results)) {
    if (!TYPE_NAME.test(name)) problems.push(`result type \`${name}\` is not an upper camel case name`);
    if (!Array.isArray(members) || members.some((m) => !Array.isArray(m) || m.length !== 2 || !KEY.test(m[0]))) {
      problems.push(`result type \`${name}\` must list [member, type] pairs`);
    }
  }
  const seen = new Set();
  const commands = description.commands;
  if (!Array.isArray(commands) || commands.length === 0) return [...problems, 'no list of commands'];
  for (const c of commands) {
    const label = `command \`${c.name}\``;
    if (typeof c.name !== 'string' || !NAME.test(c.name)) problems.push(`${label}: the name is not lower case letters, digits and underscores`);
    if (seen.has(c.name)) problems.push(`${label} is described twice`);
    seen.add(c.name);
    if (!Array.isArray(c.args)) problems.push(`${label}: no list of arguments`);
    const keys = new Set();
    for (const arg of c.args ?? []) {
      if (!KEY.test(arg.key ?? '')) problems.push(`${label}: argument \`${arg.key}\` is not a camel case key`);
      if (keys.has(arg.key)) problems.push(`${label}: argument \`${arg.key}\` is listed twice`);
      keys.add(arg.key);
    }
    if (!Object.hasOwn(results, c.result)) problems.push(`${label}: its result \`${c.result}\` is not among the results`);
  }
  return problems;
}

function pascal(name) {
  return name.split('_').map((part) => part.charAt(0).toUpperCase() + part.slice(1)).join('');
}

function comment(text, indent) {
  return text ? `${indent}/** ${text.replaceAll('*/', '*\\/')} */\n` : '';
}

// The name of a command's argument type: `SaveFileArgs` for save_file.
function argsTypeName(command) {
  return `${pascal(command)}Args`;
}

function renderTypes(description, from) {
  let out = `// Generated from ${from} by scripts/page-commands.mjs: edit the description
// and run the script again, never this file.

`;
  for (const [name, members] of Object.entries(description.results)) {
    out += `export interface ${name} {\n`;
    for (const [member, type] of members) out += `  ${member}: ${type};\n`;
    out += '}\n\n';
  }
  for (const c of description.commands) {
    if (c.args.length === 0) continue;
    out += `/** The arguments of \`${c.name}\`. */\n`;
    out += `export interface ${argsTypeName(c.name)} {\n`;
    for (const arg of c.args) {
      out += comment(arg.doc, '  ');
      out += arg.optional ? `  ${arg.key}?: string | null;\n` : `  ${arg.key}: string;\n`;
    }
    out += '}\n\n';
  }
  out += `/** The program's own commands: their arguments and reply values. */
export interface PageCommands {
`;
  for (const c of description.commands) {
    out += comment(c.doc, '  ');
    const args = c.args.length === 0 ? 'Record<string, never>' : argsTypeName(c.name);
    out += `  ${c.name}: { args: ${args}; result: ${c.result} };\n`;
  }
  out += '}\n';
  return out;
}

function main() {
  const options = parseArguments(process.argv.slice(2));
  let description;
  try {
    description = JSON.parse(readFileSync(options.description, 'utf8'));
  } catch (e) {
    fail(`cannot read ${options.description}: ${e.message}`);
  }
  const problems = validate(description);
  if (problems.length > 0) fail(`${options.description}:\n  ${problems.join('\n  ')}`);
  const from = relative(root, options.description).split('\\').join('/');
  const text = renderTypes(description, from);
  if (!options.check) {
    writeFileSync(options.types, text);
    return;
  }
  let current = '';
  try {
    current = readFileSync(options.types, 'utf8');
  } catch {
    // A missing file is out of date like any other.
  }
  if (current !== text) {
    fail(`${options.types} does not match ${options.description}: run node scripts/page-commands.mjs`);
  }
}

main();
