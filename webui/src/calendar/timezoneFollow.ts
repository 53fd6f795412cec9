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
  // One write at a time; while the profile still differs afterwards (its row had not arrived
  // yet, or the write failed), the next snapshot asks again.
  let writing = false;
  return {
    update(profileZone) {
      const zone = platformZone();
      if (writing || !zone || zone === profileZone) return;
      writing = true;
      setTimezone(zone)
        .catch((error: unknown) => console.warn('[timezone] storing the device zone failed', error))
        .finally(() => {
          writing = false;
        });
    },
  };
}
