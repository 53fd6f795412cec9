// Runs a comparison off the page's thread, so that a large one does not stall typing.
import { compareVersions, type CompareInput } from './compare';

const scope = self as unknown as DedicatedWorkerGlobalScope;

scope.onmessage = (event: MessageEvent<CompareInput>) => {
  try {
    scope.postMessage({ ok: true, result: compareVersions(event.data) });
  } catch (error) {
    scope.postMessage({ ok: false, message: error instanceof Error ? error.message : String(error) });
  }
};
