// A virtual X11 display of its own (Xvfb picks a free number), with a window manager on demand,
// for what only a real X11 session shows: maximised windows, focus, real window sizes.
import { execFile, spawn } from 'node:child_process';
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
