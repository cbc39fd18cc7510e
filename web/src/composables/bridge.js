export const FALLBACK_MESSAGE = 'Something went wrong. Please try again.'

// Looked up on every call: the framework injects it before the page runs, and a missing
// bridge must surface as an error of this call rather than break the page at load.
export function invoke(command, args = {}) {
  try {
    const bridge = window.__KEHYS__?.core?.invoke
    if (typeof bridge !== 'function') {
      throw new Error('The desktop bridge is not available.')
    }
    return Promise.resolve(bridge(command, args))
  } catch (error) {
    return Promise.reject(error)
  }
}

// A command failure is {errors, message, status}; a framework refusal is a plain string.
export function normaliseError(error) {
  if (error instanceof Error) {
    return { message: error.message }
  }
  if (error !== null && typeof error === 'object' && 'message' in error) {
    return error
  }
  return { message: FALLBACK_MESSAGE }
}
