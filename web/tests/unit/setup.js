import { afterEach, beforeEach, expect, vi } from 'vitest'
import { SHELL_COMMANDS, unmountAll } from './harness.js'

beforeEach(() => {
  vi.useFakeTimers()
  localStorage.clear()
  window.history.replaceState(null, '', '/')
  document.body.innerHTML = ''
})

afterEach(() => {
  // Whatever a test drives the page to do, it calls only commands the shell has.
  const called = window.__KEHYS__?.core?.invoke?.mock?.calls.map(([command]) => command) ?? []
  expect(called.filter((command) => !SHELL_COMMANDS.includes(command))).toEqual([])
  unmountAll()
  vi.useRealTimers()
  vi.restoreAllMocks()
  delete window.__KEHYS__
})
