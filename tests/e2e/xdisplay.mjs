// A virtual X11 display of its own (Xvfb picks a free number), with a window manager on demand,
// for what only a real X11 session shows: maximised windows, focus, real window sizes.
import { execFile, execFileSync, spawn } from 'node:child_process';
import { sleep, waitFor } from './wait.mjs';

/** Runs an X11 tool on the display; its output, or '' when it failed. */
export function x11(display, [cmd, ...args]) {
  return new Promise((resolve) => execFile(cmd, args, { env: { ...process.env, DISPLAY: display } },
    (error, stdout) => resolve(error ? '' : stdout)));
}

export async function startXvfb(size = '1600x1000') {
  const proc = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', `${size}x24`, '-nolisten', 'tcp'],
    { stdio: ['ignore', 'ignore', 'pipe', 'pipe'] });
  const display = await new Promise((resolve, reject) => {
    let text = '';
    proc.stdio[3].on('data', (d) => {
      text += d;
      if (text.includes('\n')) resolve(`:${text.trim()}`);
    });
    proc.on('exit', (code) => reject(new Error(`Xvfb ended with ${code}`)));
  });
  const children = [proc];
  return {
    display,
    env: { QT_QPA_PLATFORM: 'xcb', DISPLAY: display, WAYLAND_DISPLAY: '' },
    // A window manager on the display; resolves once it manages windows.
    async windowManager() {
      const wm = spawn('openbox', ['--sm-disable'], { env: { ...process.env, DISPLAY: display }, stdio: 'ignore' });
      children.push(wm);
      await waitFor('the window manager', async () => (await x11(display, ['xprop', '-root', '_NET_SUPPORTING_WM_CHECK'])).includes('window id'));
    },
    async stop() {
      for (const c of children.reverse()) {
        if (c.exitCode === null && c.signalCode === null) c.kill('SIGTERM');
        await Promise.race([new Promise((r) => c.once('exit', r)), sleep(3000)]);
      }
    },
  };
}

// One key press on the display, through the XTest extension (libXtst comes with Qt WebEngine).
const PRESS = `
import ctypes, sys
x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
xtst = ctypes.cdll.LoadLibrary("libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XStringToKeysym.restype = ctypes.c_ulong
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
x11.XFlush.argtypes = [ctypes.c_void_p]
d = x11.XOpenDisplay(None)
code = x11.XKeysymToKeycode(d, x11.XStringToKeysym(sys.argv[1].encode()))
xtst.XTestFakeKeyEvent(d, code, 1, 0)
xtst.XTestFakeKeyEvent(d, code, 0, 0)
x11.XFlush(d)
`;

/** Presses and releases one key (an X11 keysym name such as "Return") on the display. */
export function pressKey(display, key) {
  execFileSync('python3', ['-c', PRESS, key], { env: { ...process.env, DISPLAY: display } });
}
