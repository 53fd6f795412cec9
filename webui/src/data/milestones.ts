// Start-up milestones for performance measurements (visible in the browser's timeline).
export function mark(name: string): void {
  globalThis.performance?.mark?.(name);
}
