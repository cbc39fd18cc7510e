import { readFileSync } from 'node:fs'
import { flushPromises, mount } from '@vue/test-utils'
import { vi } from 'vitest'
import App from '../../src/App.vue'

export const KEYS = {
  email: 'pelto-varine:desktop:remembered-email',
  ready: 'pelto-varine:desktop:dashboard-ready',
  returnTo: 'pelto-varine:desktop:dashboard-return-to',
}

export function deferred() {
  let resolve
  let reject
  const promise = new Promise((res, rej) => {
    resolve = res
    reject = rej
  })
  return { promise, resolve, reject }
}

// The shell's commands, read from the one list that its handler and permissions use.
export const SHELL_COMMANDS = [
  ...readFileSync(process.env.SHELL_COMMANDS_HEADER, 'utf8').matchAll(/"([a-z_]+)",\s*CommandKind::/g),
].map(([, name]) => name)

// A stand-in for the framework's bridge: each command answers from `handlers`
// (a value, or a function of the args that returns a value or a promise).
export function installBridge(handlers = {}) {
  const defaults = {
    desktop_check_connectivity: { online: true },
    open_handoff: null,
    open_dashboard: null,
  }
  const table = { ...defaults, ...handlers }
  const invoke = vi.fn((command, args) => {
    const handler = table[command]
    if (handler === undefined) return Promise.reject(`command ${command} not found`)
    return Promise.resolve(typeof handler === 'function' ? handler(args) : handler)
  })
  window.__KEHYS__ = { core: { invoke } }
  return { invoke, table, calls: (command) => invoke.mock.calls.filter(([c]) => c === command) }
}

export function setAddress(search = '') {
  window.history.replaceState(null, '', `/${search}`)
}

export async function settle(ms = 0) {
  await vi.advanceTimersByTimeAsync(ms)
  await flushPromises()
}

const mounted = []

export function mountApp() {
  const wrapper = mount(App, { attachTo: document.body })
  mounted.push(wrapper)
  return wrapper
}

export function unmountAll() {
  while (mounted.length > 0) {
    const wrapper = mounted.pop()
    try {
      wrapper.unmount()
    } catch {
      // already unmounted by the test
    }
  }
}

// Mounts and waits through the splash; the bridge answers online unless told otherwise.
export async function mountPastSplash() {
  const wrapper = mountApp()
  await settle(3000)
  return wrapper
}

export async function fill(wrapper, values) {
  for (const [name, value] of Object.entries(values)) {
    const input = wrapper.find(`form [name="${name}"]`)
    await input.setValue(value)
  }
}

// Clicking the submit button runs the browser's constraint validation first.
export async function clickSubmit(wrapper) {
  await wrapper.find('button[type="submit"]').trigger('click')
  await flushPromises()
}
