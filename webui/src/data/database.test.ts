import { describe, expect, it } from 'vitest';
import { chooseStorage, databaseFileName, type StorageFacts } from './database';

describe('chooseStorage', () => {
  const file = databaseFileName('u1');
  const cases: [string, StorageFacts, 'files' | 'indexeddb'][] = [
    ['a new replica goes to files', { files: true, indexedDbNames: ['other.db'] }, 'files'],
    ['a replica already in IndexedDB stays there', { files: true, indexedDbNames: ['other.db', file] }, 'indexeddb'],
    ['without a file system, IndexedDB', { files: false, indexedDbNames: [] }, 'indexeddb'],
    ['when databases cannot be listed, IndexedDB (it may hold the replica)', { files: true, indexedDbNames: undefined }, 'indexeddb'],
  ];
  it.each(cases)('%s', (_name, facts, expected) => {
    expect(chooseStorage(file, facts)).toBe(expected);
  });
});
