#!/usr/bin/env node
// The native Node modules (.node files) of a staged standalone server, per
// target platform. The web app is built once, on the build machine, and npm
// installed the build machine's builds of its platform packages (the
// optional dependencies such as @img/sharp-linux-x64 that carry "os" and
// "cpu" fields); a bundle for another platform needs that platform's builds.
//
// Usage:
//   node scripts/native-modules.mjs retarget DIR LOCKFILE PLATFORM SCRATCH [--allow-missing]
//     replaces, under DIR, every platform package that is not for PLATFORM
//     by the packages that LOCKFILE (the app's package-lock.json) resolves for
//     PLATFORM in its place: the same parent's optional dependencies, chosen
//     by the lockfile's "os", "cpu" and "libc" fields as npm chooses them, at
//     the locked versions, fetched with `npm pack` into SCRATCH and checked
//     against the locked integrity.
//   node scripts/native-modules.mjs check DIR PLATFORM [--allow-missing]
//     checks that every .node file under DIR is a binary for PLATFORM.
//
// PLATFORM: linux-x86_64 or windows-x86_64. A module without a build for the
// platform stops with a message that names it and the platform (exit status
// 1); with --allow-missing it is a warning and the status is 0.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

const platforms = {
  'linux-x86_64': { os: 'linux', cpu: 'x64', libc: 'glibc', binary: 'ELF 64-bit x86-64' },
  'windows-x86_64': { os: 'win32', cpu: 'x64', libc: null, binary: 'PE32+ x86-64' },
};

// What a file is, from its header: the format, the word size and the machine,
// in the words of the expected values above.
function binaryKind(file) {
  const fd = fs.openSync(file, 'r');
  const head = Buffer.alloc(4096);
  const n = fs.readSync(fd, head, 0, head.length, 0);
  fs.closeSync(fd);
  const bytes = head.subarray(0, n);
  if (n >= 20 && bytes.readUInt32BE(0) === 0x7f454c46) {
    const bits = { 1: '32-bit', 2: '64-bit' }[bytes[4]] ?? 'unknown-class';
    const machine = bytes[5] === 2 ? bytes.readUInt16BE(18) : bytes.readUInt16LE(18);
    const name = { 0x03: 'x86', 0x28: 'ARM', 0x3e: 'x86-64', 0xb7: 'AArch64', 0xf3: 'RISC-V' }[machine];
    return `ELF ${bits} ${name ?? `machine 0x${machine.toString(16)}`}`;
  }
  if (n >= 0x40 && bytes.toString('latin1', 0, 2) === 'MZ') {
    const pe = bytes.readUInt32LE(0x3c);
    if (pe + 26 > n || bytes.toString('latin1', pe, pe + 4) !== 'PE\0\0') return 'MZ executable without a PE header';
    const machine = bytes.readUInt16LE(pe + 4);
    const magic = bytes.readUInt16LE(pe + 24);
    const format = { 0x10b: 'PE32', 0x20b: 'PE32+' }[magic] ?? `PE (optional header 0x${magic.toString(16)})`;
    const name = { 0x14c: 'x86', 0x8664: 'x86-64', 0xaa64: 'ARM64' }[machine];
    return `${format} ${name ?? `machine 0x${machine.toString(16)}`}`;
  }
  if (n >= 4 && [0xfeedface, 0xfeedfacf, 0xcefaedfe, 0xcffaedfe, 0xcafebabe].includes(bytes.readUInt32BE(0))) {
    return 'Mach-O';
  }
  return 'not a native binary';
}

// Every file under dir whose name ends so, as paths relative to dir; links
// are not followed (a bundle's links point inside it anyway).
function filesUnder(dir, ending) {
  const found = [];
  const walk = (rel) => {
    for (const entry of fs.readdirSync(path.join(dir, rel), { withFileTypes: true })) {
      const sub = path.join(rel, entry.name);
      if (entry.isDirectory()) walk(sub);
      else if (entry.isFile() && entry.name.endsWith(ending)) found.push(sub);
    }
  };
  walk('');
  return found.sort();
}

// The package a file belongs to: the folder after its last node_modules
// (two with a scope); a file outside node_modules is the app's own.
function packageOf(rel) {
  const parts = rel.split(path.sep);
  const at = parts.lastIndexOf('node_modules');
  if (at < 0 || at + 1 >= parts.length) return 'the app itself';
  return parts[at + 1].startsWith('@') ? `${parts[at + 1]}/${parts[at + 2]}` : parts[at + 1];
}

// npm's rule for "os", "cpu" and "libc": no list allows all; "!x" excludes
// x; a list of plain names allows those only.
function allows(list, value) {
  if (!Array.isArray(list) || list.length === 0) return true;
  if (value === null) return !list.some((v) => !v.startsWith('!'));
  if (list.includes(`!${value}`)) return false;
  const plain = list.filter((v) => !v.startsWith('!'));
  return plain.length === 0 || plain.includes(value);
}
const platformSpecific = (meta) => ['os', 'cpu', 'libc'].some((k) => Array.isArray(meta[k]) && meta[k].length > 0);
const fitsPlatform = (meta, target) =>
  allows(meta.os, target.os) && allows(meta.cpu, target.cpu) && allows(meta.libc, target.libc);

function complain(messages, allowMissing) {
  for (const m of messages) console.error(`${allowMissing ? 'warning: ' : ''}${m}`);
  if (messages.length && !allowMissing) process.exit(1);
}

function check(dir, platformName, allowMissing) {
  const target = platforms[platformName];
  const problems = [];
  const modules = filesUnder(dir, '.node');
  for (const rel of modules) {
    const kind = binaryKind(path.join(dir, rel));
    if (kind !== target.binary) {
      problems.push(`native module ${packageOf(rel)} has no ${platformName} build: ${rel} is ${kind}, not ${target.binary}`);
    }
  }
  complain(problems, allowMissing);
  console.log(`${modules.length} .node file(s) under ${dir}, ${modules.length - problems.length} of them ${target.binary}`);
}

const dependencyNames = (meta) => Object.keys({ ...meta.dependencies, ...meta.optionalDependencies });

// The package name of a lockfile key (node_modules/a/node_modules/@s/b: @s/b).
const nameOf = (key) => key.slice(key.lastIndexOf('node_modules/') + 'node_modules/'.length);

// Where npm finds a dependency of the package at `from` (a lockfile key such
// as node_modules/sharp): its own node_modules, then each enclosing one.
function resolveFrom(packages, from, name) {
  let base = from;
  for (;;) {
    const key = base ? `${base}/node_modules/${name}` : `node_modules/${name}`;
    if (packages[key]) return key;
    if (!base) return null;
    const up = base.lastIndexOf('/node_modules/');
    base = up < 0 ? '' : base.slice(0, up);
  }
}

// The foreign packages that can simply go because the tree already has what
// replaces them: every package of the tree that depends on one also carries,
// in the tree, a build of its own for the target. Yarn 1, for one, installs
// the builds of every C library (sharp's glibc and musl ones) whatever the
// machine's; no lockfile is needed to leave the others out.
function surplus(dir, foreign, target) {
  const tree = {};  // the tree's packages, keyed as a lockfile keys them
  for (const rel of filesUnder(dir, 'package.json')) {
    const folder = path.dirname(rel).split(path.sep).join('/');
    if (/(^|\/)node_modules\/(@[^/]+\/)?[^/@][^/]*$/.test(folder)) {
      tree[folder] = JSON.parse(fs.readFileSync(path.join(dir, rel), 'utf8'));
    }
  }
  const foreignKeys = new Set(foreign.map((f) => f.key));
  const hasTargetBuild = (key) => Object.keys(tree[key].optionalDependencies ?? {}).some((name) => {
    const build = resolveFrom(tree, key, name);
    return build !== null && platformSpecific(tree[build]) && fitsPlatform(tree[build], target);
  });
  return foreign.filter((f) => {
    const dependents = Object.keys(tree).filter((key) => !foreignKeys.has(key) &&
      dependencyNames(tree[key]).includes(f.name) && resolveFrom(tree, key, f.name) === f.key);
    return dependents.length > 0 && dependents.every(hasTargetBuild);
  });
}

function retarget(dir, lockfile, platformName, scratch, allowMissing) {
  const target = platforms[platformName];
  // The platform packages the staged tree carries that are not for the target.
  const foreign = [];
  for (const rel of filesUnder(dir, 'package.json')) {
    const folder = path.dirname(rel).split(path.sep).join('/');
    if (!/(^|\/)node_modules\/(@[^/]+\/)?[^/@][^/]*$/.test(folder)) continue;
    const meta = JSON.parse(fs.readFileSync(path.join(dir, rel), 'utf8'));
    if (platformSpecific(meta) && !fitsPlatform(meta, target)) foreign.push({ key: folder, name: meta.name, version: meta.version });
  }
  if (foreign.length === 0) {
    console.log(`no platform packages to replace for ${platformName}`);
    return;
  }
  if (!fs.existsSync(lockfile)) {
    const extra = surplus(dir, foreign, target);
    for (const f of extra) {
      fs.rmSync(path.join(dir, f.key), { recursive: true, force: true });
      console.log(`${f.name}@${f.version} taken out: the tree has its ${platformName} build beside it`);
    }
    const missing = foreign.filter((f) => !extra.includes(f));
    if (missing.length) {
      complain([`native modules ${missing.map((f) => f.name).join(', ')} need their ${platformName} builds, which only a package-lock.json names: ${lockfile} is missing`], allowMissing);
    }
    return;
  }
  const packages = JSON.parse(fs.readFileSync(lockfile, 'utf8')).packages ?? {};
  const foreignKeys = new Set(foreign.map((f) => f.key));
  const wanted = new Map();  // lockfile key -> entry, for the target
  const problems = [];
  for (const f of foreign) {
    // The packages that pull this one in; those that are themselves foreign
    // (sharp-linux-x64 pulls in sharp-libvips-linux-x64) are replaced as a whole.
    const pullers = Object.keys(packages).filter((key) => resolveFrom(packages, key, f.name) === f.key &&
      dependencyNames(packages[key]).includes(f.name));
    const parents = pullers.filter((key) => !foreignKeys.has(key));
    if (pullers.length === 0) {
      problems.push(`native module ${f.name} has no ${platformName} build: ${lockfile} names no package that depends on it`);
      continue;
    }
    for (const parentKey of parents) {
      const builds = Object.keys(packages[parentKey].optionalDependencies ?? {})
        .map((name) => resolveFrom(packages, parentKey, name))
        .filter((key) => key && platformSpecific(packages[key]) && fitsPlatform(packages[key], target));
      if (builds.length === 0) {
        problems.push(`native module ${f.name} has no ${platformName} build: ${nameOf(parentKey)} offers none in ${lockfile}`);
      }
      for (const key of builds) wanted.set(key, packages[key]);
    }
  }
  // The chosen packages' own platform dependencies (a build and its library).
  for (const key of wanted.keys()) {  // a Map's iteration takes in what is added meanwhile
    for (const name of dependencyNames(packages[key])) {
      const dep = resolveFrom(packages, key, name);
      if (dep && platformSpecific(packages[dep]) && fitsPlatform(packages[dep], target)) wanted.set(dep, packages[dep]);
    }
  }
  complain(problems, allowMissing);

  fs.rmSync(scratch, { recursive: true, force: true });
  fs.mkdirSync(scratch, { recursive: true });
  const fetched = [];
  for (const [key, meta] of wanted) {
    const name = nameOf(key);
    if (!meta.version || !meta.integrity) throw new Error(`${lockfile}: ${key} has no locked version and integrity`);
    // Run from the lockfile's folder, so that the app's own npm settings (its registry) apply.
    const out = execFileSync('npm', ['pack', `${name}@${meta.version}`, '--json', '--pack-destination', scratch],
      { cwd: path.dirname(lockfile), encoding: 'utf8', stdio: ['ignore', 'pipe', 'inherit'] });
    const [packed] = JSON.parse(out);
    if (packed.integrity !== meta.integrity) {
      throw new Error(`${name}@${meta.version}: the registry's integrity ${packed.integrity} is not the locked ${meta.integrity}`);
    }
    fetched.push({ key, name, tarball: path.join(scratch, packed.filename) });
  }
  for (const f of foreign) {
    if (!problems.some((p) => p.startsWith(`native module ${f.name} `))) fs.rmSync(path.join(dir, f.key), { recursive: true, force: true });
  }
  for (const { key, name, tarball } of fetched) {
    const into = path.join(dir, key);
    fs.rmSync(into, { recursive: true, force: true });
    fs.mkdirSync(into, { recursive: true });
    execFileSync('tar', ['-xzf', tarball, '-C', into, '--strip-components=1', '--no-same-owner'], { stdio: 'inherit' });
    console.log(`${name}@${packages[key].version} for ${platformName} in ${key}`);
  }
  for (const f of foreign) {
    if (!fs.existsSync(path.join(dir, f.key))) console.log(`${f.name}@${f.version} taken out`);
  }
}

const [command, ...rest] = process.argv.slice(2);
if (command === '--help' || command === '-h') {
  // The usage is the comment block at the top of this file.
  const lines = fs.readFileSync(new URL(import.meta.url), 'utf8').split('\n').slice(1);
  const end = lines.findIndex((line) => !line.startsWith('//'));
  console.log(lines.slice(0, end).map((line) => line.replace(/^\/\/ ?/, '')).join('\n'));
  process.exit(0);
}
const allowMissing = rest.includes('--allow-missing');
const args = rest.filter((a) => a !== '--allow-missing');
const usage = () => {
  console.error('usage: native-modules.mjs retarget DIR LOCKFILE PLATFORM SCRATCH [--allow-missing]\n' +
    '       native-modules.mjs check DIR PLATFORM [--allow-missing]');
  process.exit(2);
};
try {
  const paths = args.map((a, i) => (i === (command === 'check' ? 1 : 2) ? a : path.resolve(a)));
  if (command === 'check' && args.length === 2 && platforms[args[1]]) check(...paths, allowMissing);
  else if (command === 'retarget' && args.length === 4 && platforms[args[2]]) retarget(...paths, allowMissing);
  else usage();
} catch (error) {
  console.error(error.message);
  process.exit(1);
}
