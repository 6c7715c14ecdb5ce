import { configure } from "@testing-library/dom";
import { afterEach } from "vitest";

// A waited-for text gets the same room as a test on a machine busy with the C++ build; the default
// second is shorter than a cold start of a screen there.
configure({ asyncUtilTimeout: 10_000 });

// A dialog unmounted by a test's cleanup gives the focus back in a timer of its own. Let that timer
// run before the next test renders: on a busy machine it could otherwise land in the next test's
// dialog as a focus outside it, and close it. The timer is taken before any test fakes timers.
const realSetTimeout = globalThis.setTimeout;
afterEach(() => new Promise<void>((done) => realSetTimeout(done, 0)));
