// The profile's time zone follows the device the user last opened, so that services reading it
// (reminder e-mails) use the zone the user is in.

export interface TimezoneFollower {
  /** Called on start and with every snapshot's profile zone. */
  update(profileZone: string): void;
}

export function createTimezoneFollower(
  platformZone: () => string,
  setTimezone: (zone: string) => Promise<void>,
): TimezoneFollower {
  // The profile row may lag behind the write (or be missing); ask once per difference seen.
  let asked: string | null = null;
  return {
    update(profileZone) {
      const zone = platformZone();
      if (!zone || zone === profileZone) {
        asked = null;
        return;
      }
      const difference = `${profileZone}\n${zone}`;
      if (asked === difference) return;
      asked = difference;
      setTimezone(zone).catch((error: unknown) => {
        asked = null;
        console.warn('[timezone] storing the device zone failed', error);
      });
    },
  };
}
