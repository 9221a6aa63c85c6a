// Holds the partner reference (docs/api/openapi.yaml) to what it shows and to what the service
// answers, with its schemas as published and a standard validator (Ajv, JSON Schema 2020-12),
// so that `oneOf` means exactly one, as it does for a partner's validator.
//   node reference_check.mjs examples REFERENCE        every example request against its
//                                                      operation's request schemas, every example
//                                                      reply against its reply schema, the
//                                                      alternatives of every `oneOf` exclusive,
//                                                      and every relayed member open to any reply
//                                                      of the API
//   node reference_check.mjs replies REFERENCE FILE    every reply in FILE (JSON lines of method,
//                                                      path, status and body, as replay_examples
//                                                      writes them) against its reply schema
// Exit status 1 when anything fails. The tools are those scripts/setup installs into
// build/tools/openapi.
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const require = createRequire(path.join(root, 'build/tools/openapi/node_modules/'));
let YAML, Ajv2020;
try {
  YAML = require('yaml');
  Ajv2020 = require('ajv/dist/2020').default;
} catch (e) {
  console.error('reference_check: the OpenAPI tools are missing: run scripts/setup');
  process.exit(2);
}

const METHODS = ['get', 'put', 'post', 'delete', 'options', 'head', 'patch', 'trace'];

function load(file) {
  const document = YAML.parse(fs.readFileSync(file, 'utf8'));
  const components = document.components || {};
  const ajv = new Ajv2020({ strict: false, allErrors: true, validateFormats: false });
  // The components' schemas under the address the reference's $refs name.
  ajv.addSchema({ $id: 'urn:korvane:reference', components: { schemas: components.schemas || {} } });
  const compiled = new Map();
  const validator = (schema) => {
    const text = JSON.stringify(schema);
    if (!compiled.has(text)) {
      const local = JSON.parse(text.replaceAll('"#/components/schemas/', '"urn:korvane:reference#/components/schemas/'));
      compiled.set(text, ajv.compile(local));
    }
    return compiled.get(text);
  };
  const deref = (node) => {
    while (node && node.$ref && node.$ref.startsWith('#/components/')) {
      const [, , kind, name] = node.$ref.split('/');
      node = components[kind]?.[name];
    }
    return node;
  };
  const operations = [];
  for (const [route, item] of Object.entries(document.paths || {})) {
    for (const method of METHODS) {
      const op = item[method];
      if (!op) continue;
      const parameters = [...(item.parameters || []), ...(op.parameters || [])].map(deref);
      const responses = Object.fromEntries(Object.entries(op.responses || {}).map(([s, r]) => [s, deref(r)]));
      operations.push({ route, method, op, parameters, requestBody: deref(op.requestBody), responses });
    }
  }
  return { document, operations, validator, deref };
}

function explain(validate) {
  return (validate.errors || [])
    .slice(0, 6)
    .map((e) => `${e.instancePath || '/'} ${e.message}${e.params && e.params.additionalProperty ? ` (${e.params.additionalProperty})` : ''}`)
    .join('; ');
}

let passed = 0;
let failed = 0;
function check(what, validate, value) {
  if (validate(value)) {
    ++passed;
    return;
  }
  ++failed;
  console.log(`FAIL ${what}: ${explain(validate)}\n  ${JSON.stringify(value).slice(0, 400)}`);
}

function firstContent(holder) {
  const content = holder && holder.content;
  if (!content) return undefined;
  return Object.values(content)[0];
}

// A request example's body as it is sent: a text that is JSON is the JSON value.
function sentBody(value) {
  if (typeof value !== 'string') return value;
  try {
    return JSON.parse(value);
  } catch {
    return value;
  }
}

function checkExamples(reference) {
  for (const { route, method, op, parameters, requestBody, responses } of reference.operations) {
    const name = `${method.toUpperCase()} ${route}`;
    for (const parameter of parameters) {
      for (const [example, holder] of Object.entries(parameter.examples || {})) {
        check(`${name} (${example}): query field ${parameter.name}`, reference.validator(parameter.schema || {}),
              reference.deref(holder).value);
      }
    }
    const body = firstContent(requestBody);
    for (const [example, holder] of Object.entries((body && body.examples) || {})) {
      check(`${name} (${example}): request body`, reference.validator(body.schema || {}), sentBody(reference.deref(holder).value));
    }
    for (const [status, response] of Object.entries(responses)) {
      const content = firstContent(response);
      for (const [example, holder] of Object.entries((content && content.examples) || {})) {
        check(`${name} (${example}): reply ${status}`, reference.validator(content.schema || {}), reference.deref(holder).value);
      }
    }
  }
}

// The JSON types a schema allows, a whole number being both 'integer' and 'number'; undefined
// when it does not say (members and their requirements alone let any other type through).
function typesOf(schema) {
  const value = schema.const;
  if (value !== undefined) {
    if (value === null) return ['null'];
    if (Array.isArray(value)) return ['array'];
    if (typeof value === 'number') return Number.isInteger(value) ? ['integer', 'number'] : ['number'];
    return [typeof value];
  }
  if (schema.type === undefined) return undefined;
  const types = Array.isArray(schema.type) ? schema.type : [schema.type];
  return types.flatMap((t) => (t === 'number' ? ['number', 'integer'] : [t]));
}

// Whether the object schema refuses every value that holds the member.
function forbids(schema, member) {
  if (schema.additionalProperties === false && !(schema.properties && member in schema.properties)) return true;
  const not = schema.not;
  if (!not) return false;
  const sets = not.anyOf ? not.anyOf.map((s) => s.required || []) : [not.required || []];
  return sets.some((required) => required.length === 1 && required[0] === member);
}

// Whether no value fits both schemas, as far as their types, constants and the members they
// require and refuse tell. A pair it cannot tell apart counts as overlapping: a validator
// would find a value of both matching two alternatives of a oneOf.
function exclusive(a, b, deref) {
  a = deref(a);
  b = deref(b);
  if (!a || !b) return false;
  for (const [x, y] of [[a, b], [b, a]]) {
    const alternatives = x.oneOf || x.anyOf;
    if (alternatives) return alternatives.every((alternative) => exclusive(alternative, y, deref));
  }
  const ta = typesOf(a);
  const tb = typesOf(b);
  if (ta && tb && !ta.some((t) => tb.includes(t))) return true;
  if (a.const !== undefined && b.const !== undefined) return JSON.stringify(a.const) !== JSON.stringify(b.const);
  for (const [x, y] of [[a, b], [b, a]])
    if (x.const !== undefined && y.enum && !y.enum.some((v) => JSON.stringify(v) === JSON.stringify(x.const))) return true;
  // Members tell values apart only when both schemas take objects alone.
  const common = ta && tb ? ta.filter((t) => tb.includes(t)) : ta || tb;
  if (!common || common.some((t) => t !== 'object')) return false;
  for (const [x, y] of [[a, b], [b, a]]) {
    for (const member of x.required || []) {
      if (forbids(y, member)) return true;
      if ((y.required || []).includes(member) && x.properties?.[member] && y.properties?.[member] &&
          exclusive(x.properties[member], y.properties[member], deref))
        return true;
    }
  }
  return false;
}

// Every oneOf of the reference, wherever it stands, with alternatives no value fits two of.
function checkAlternatives(document, deref) {
  const walk = (node, where) => {
    if (Array.isArray(node)) return node.forEach((item, i) => walk(item, `${where}/${i}`));
    if (!node || typeof node !== 'object') return;
    if (Array.isArray(node.oneOf)) {
      const alternatives = node.oneOf;
      for (let i = 0; i < alternatives.length; ++i)
        for (let j = i + 1; j < alternatives.length; ++j) {
          if (exclusive(alternatives[i], alternatives[j], deref)) {
            ++passed;
          } else {
            ++failed;
            console.log(`FAIL ${where}: oneOf alternatives ${i} and ${j} can both match one value`);
          }
        }
    }
    for (const [key, value] of Object.entries(node)) if (key !== 'examples' && key !== 'example') walk(value, `${where}/${key}`);
  };
  walk(document, '#');
}

// The demo's stand-in of the DMS REST API answers the relayed functions with what was asked,
// {"Funcao": path, "Metodo": verb[, "Tamanho": body length]}, so that is what the examples'
// relayed members hold; the API itself answers whatever its function answers, pasted as it came.
const OTHER_API_REPLIES = [[], [{ Codigo: 1, Descricao: 'texto' }], {}, { Funcao: 1 }, 'texto', null, 0, true];

function isStandInEcho(value) {
  return Boolean(value) && typeof value === 'object' && !Array.isArray(value) &&
         typeof value.Funcao === 'string' && typeof value.Metodo === 'string';
}

// Every example reply's member that holds the stand-in's echo, with any other reply of the API
// in its place, fits the reply schema as well: a partner validating the real API's replies
// must not find them refused for not being the echo.
function checkRelayedMembers(reference) {
  for (const { route, method, responses } of reference.operations) {
    for (const [status, response] of Object.entries(responses)) {
      const content = firstContent(response);
      for (const [example, holder] of Object.entries((content && content.examples) || {})) {
        const reply = reference.deref(holder).value;
        if (!reply || typeof reply !== 'object' || Array.isArray(reply)) continue;
        const validate = reference.validator(content.schema || {});
        for (const [member, value] of Object.entries(reply)) {
          if (!isStandInEcho(value)) continue;
          const pasted = OTHER_API_REPLIES.map((other) => ({ ...reply, [member]: other }));
          check(`${method.toUpperCase()} ${route} (${example}): reply ${status} with another reply of the API in ${member}`,
                validate, pasted.find((candidate) => !validate(candidate)) ?? pasted[0]);
        }
      }
    }
  }
}

// The reply as a client reads it: JSON when it parses, else the text.
function received(body) {
  try {
    return JSON.parse(body);
  } catch {
    return body;
  }
}

function checkReplies(reference, file) {
  const byRoute = new Map(reference.operations.map((o) => [`${o.method.toUpperCase()} ${o.route}`, o]));
  for (const line of fs.readFileSync(file, 'utf8').split('\n')) {
    if (!line.trim()) continue;
    const reply = JSON.parse(line);
    const name = `${reply.method} ${reply.path}`;
    const operation = byRoute.get(name);
    const response = operation && operation.responses[String(reply.status)];
    const content = firstContent(response);
    if (!content || !content.schema) {
      ++failed;
      console.log(`FAIL ${name}${reply.example ? ` (${reply.example})` : ''}: status ${reply.status} has no documented reply`);
      continue;
    }
    check(`${name}${reply.example ? ` (${reply.example})` : ''}: reply ${reply.status}`, reference.validator(content.schema),
          received(reply.body));
  }
}

const [mode, file, replies] = process.argv.slice(2);
if (!file || !['examples', 'replies'].includes(mode) || (mode === 'replies') !== Boolean(replies)) {
  console.error('usage: node reference_check.mjs examples REFERENCE | replies REFERENCE FILE');
  process.exit(2);
}
const reference = load(file);
if (mode === 'examples') {
  checkExamples(reference);
  checkAlternatives(reference.document, reference.deref);
  checkRelayedMembers(reference);
}
else checkReplies(reference, replies);
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
