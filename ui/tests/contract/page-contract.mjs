// The page and the back end describe their contract twice: the back end's command table and
// progress records (`quenbly-cli invoke --list --json`) and the page's command map and records
// (src/ipc/commands.ts, src/ipc/records.ts). This reads the page's side with the TypeScript
// checker and fails on any difference: a command or argument one side lacks, an argument the
// page may leave out that the back end requires, a stage number, a status, a lifelong event.
//   node tests/contract/page-contract.mjs PATH-TO-quenbly-cli
import { execFileSync } from 'node:child_process'
import { fileURLToPath } from 'node:url'
import assert from 'node:assert/strict'
import { test } from 'node:test'
import ts from 'typescript'

const cli = process.argv[2]
if (!cli) throw new Error('usage: node tests/contract/page-contract.mjs PATH-TO-quenbly-cli')
const source = (path) => fileURLToPath(new URL(`../../src/${path}`, import.meta.url))
// Sent by the shell's own bridge script (its `listen`), never by the page's code.
const BRIDGE_ONLY = new Set(['shell:listen'])

const backEnd = JSON.parse(execFileSync(cli, ['invoke', '--list', '--json'], { encoding: 'utf8' }))

const program = ts.createProgram([source('ipc/commands.ts'), source('ipc/records.ts')], {
  strict: true,
  target: ts.ScriptTarget.ES2022,
  module: ts.ModuleKind.ESNext,
  moduleResolution: ts.ModuleResolutionKind.Bundler,
  jsx: ts.JsxEmit.ReactJSX,
  resolveJsonModule: true,
  noEmit: true,
})
const checker = program.getTypeChecker()

/** The declaration named `name` at the top of the file. */
function declared(path, name) {
  const file = program.getSourceFile(source(path))
  const found = file.statements.find((s) => (ts.isInterfaceDeclaration(s) || ts.isTypeAliasDeclaration(s) ? s.name.text === name
    : ts.isVariableStatement(s) && s.declarationList.declarations.some((d) => d.name.getText() === name)))
  assert.ok(found, `${name} is not declared in ${path}`)
  return ts.isVariableStatement(found) ? found.declarationList.declarations.find((d) => d.name.getText() === name) : found
}
const typeOf = (node) => checker.getTypeAtLocation(node)
const member = (type, name, at) => checker.getTypeOfSymbolAtLocation(checker.getPropertyOfType(type, name), at)
const literals = (type) => (type.isUnion() ? type.types : [type]).map((t) => t.value).sort()

test('every command: the same names and arguments on both sides', () => {
  const commands = declared('ipc/commands.ts', 'Commands')
  const page = new Map(
    checker.getPropertiesOfType(typeOf(commands)).map((command) => {
      const args = member(checker.getTypeOfSymbolAtLocation(command, commands), 'args', commands)
      return [command.name, new Map(checker.getPropertiesOfType(args).map((a) => [a.name, (a.flags & ts.SymbolFlags.Optional) !== 0]))]
    }),
  )
  const table = new Map(backEnd.commands.filter((c) => !BRIDGE_ONLY.has(c.name)).map((c) => [c.name, new Map(c.arguments.map((a) => [a.name, a.optional]))]))
  assert.deepEqual([...page.keys()].sort(), [...table.keys()].sort(), 'command names')
  const differences = []
  for (const [name, pageArgs] of page) {
    const tableArgs = table.get(name)
    const names = (args) => [...args.keys()].sort().join(', ')
    if (names(pageArgs) !== names(tableArgs)) differences.push(`${name}: the page sends (${names(pageArgs)}), the back end takes (${names(tableArgs)})`)
    for (const [arg, optional] of pageArgs) {
      // The page may always send what the back end lets it leave out, never the other way round.
      if (optional && tableArgs.get(arg) === false) differences.push(`${name}: ${arg} is required by the back end, optional in the page`)
    }
  }
  assert.deepEqual(differences, [])
})

test('the progress stages, the statuses and the lifelong events', () => {
  const stages = declared('ipc/records.ts', 'PROGRESS_STAGE')
  const pageStages = Object.fromEntries(checker.getPropertiesOfType(typeOf(stages)).map((s) => [s.name, checker.getTypeOfSymbolAtLocation(s, stages).value]))
  assert.deepEqual(pageStages, backEnd.progressStages)

  const compress = declared('ipc/records.ts', 'ProgressPayload')
  assert.deepEqual(literals(member(typeOf(compress), 'status', compress)), [...backEnd.compressStatuses].sort())
  const upload = declared('ipc/records.ts', 'UploadProgressPayload')
  assert.deepEqual(literals(member(typeOf(upload), 'status', upload)), [...backEnd.uploadStatuses].sort())

  const events = declared('ipc/records.ts', 'APP_EVENTS')
  const pageEvents = checker.getPropertiesOfType(typeOf(events)).map((e) => checker.getTypeOfSymbolAtLocation(e, events).value)
  assert.deepEqual(pageEvents.sort(), [...backEnd.events].sort())
})
