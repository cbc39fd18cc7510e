import { afterEach, beforeEach, vi } from 'vitest'
import { unmountAll } from './harness.js'

beforeEach(() => {
  vi.useFakeTimers()
  localStorage.clear()
  window.history.replaceState(null, '', '/')
  document.body.innerHTML = ''
})

afterEach(() => {
  unmountAll()
  vi.useRealTimers()
  vi.restoreAllMocks()
  delete window.__KEHYS__
})
