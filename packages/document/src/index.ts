// The note document: schema, ink colours and document JSON. No dependencies, no DOM, so that
// the web UI and the reference service read and write documents the same way.
export * from './ink.js';
export * from './schema.js';
export type * from './types.js';
