import { describe, expect, it } from 'vitest'
import { FALLBACK_MESSAGE, invoke, normaliseError } from '../../src/composables/bridge.js'

describe('normaliseError', () => {
  it('keeps a command error object as it is', () => {
    const error = { errors: { email: ['taken'] }, message: 'The given data was invalid.', status: 422 }
    expect(normaliseError(error)).toBe(error)
  })

  it('takes the message of a script error only', () => {
    expect(normaliseError(new TypeError('boom'))).toEqual({ message: 'boom' })
  })

  it.each([['command desktop_login not allowed'], [null], [undefined], [42], [{ status: 500 }], [['x']]])(
    'falls back to the generic text for %j',
    (value) => {
      expect(normaliseError(value)).toEqual({ message: FALLBACK_MESSAGE })
    },
  )
})

describe('invoke', () => {
  it('rejects with a script error when the bridge is missing', async () => {
    delete window.__KEHYS__
    await expect(invoke('desktop_login', {})).rejects.toBeInstanceOf(Error)
  })

  it('rejects instead of throwing when the bridge throws synchronously', async () => {
    window.__KEHYS__ = {
      core: {
        invoke() {
          throw new Error('sync failure')
        },
      },
    }
    await expect(invoke('x')).rejects.toThrow('sync failure')
  })
})
