import { describe, expect, it } from 'vitest';
import { signedInRedirect, signedOutRedirect } from './routes';

function at(address: string) {
  const url = new URL(address, 'http://fernquill.localhost');
  return { pathname: url.pathname, search: url.search, hash: url.hash };
}

describe('signed out', () => {
  it.each([
    ['/login', null],
    ['/signup?next=%2Fnotes', null],
    ['/reset', null],
    ['/', '/login'],
    ['/home', '/login'],
    ['/notes/n1?share=1#x', '/login?next=%2Fnotes%2Fn1%3Fshare%3D1%23x'],
    ['/no/such/page', '/login?next=%2Fno%2Fsuch%2Fpage'],
    ['/reset-password', '/login?error=link'],
  ])('%s leads to %s', (address, expected) => {
    expect(signedOutRedirect(at(address))).toBe(expected);
  });
});

describe('signed in', () => {
  it.each([
    ['/home', null],
    ['/notes', null],
    ['/notes/n1', null],
    ['/notebooks/b1/n1', null],
    ['/settings', null],
    ['/settings/devices', null],
    ['/reset-password', null],
    ['/login?oauth=c', null],
    ['/login?error=expired', null],
    ['/', '/home'],
    ['/login', '/home'],
    ['/signup', '/home'],
    ['/notes/n1/extra', '/home'],
    ['/notes/', '/home'],
    ['/history', '/home'],
    ['/nowhere', '/home'],
    ['/p/tok', '/join/tok'],
    ['/share/note/n1', '/notes/n1?share=1'],
    ['/share/notebook/b1', '/notebooks?share=b1'],
  ])('%s leads to %s', (address, expected) => {
    expect(signedInRedirect(at(address))).toBe(expected);
  });
});
