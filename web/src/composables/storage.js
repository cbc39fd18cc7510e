export const REMEMBERED_EMAIL_KEY = 'pelto-varine:desktop:remembered-email'
export const DASHBOARD_READY_KEY = 'pelto-varine:desktop:dashboard-ready'
export const DASHBOARD_RETURN_TO_KEY = 'pelto-varine:desktop:dashboard-return-to'

// Reaching local storage can throw (disabled storage, opaque origin); treat that as no storage.
export function getStorage() {
  try {
    return window.localStorage ?? null
  } catch {
    return null
  }
}

export function readItem(key) {
  const storage = getStorage()
  if (!storage) return null
  try {
    return storage.getItem(key)
  } catch {
    return null
  }
}

export function writeItem(key, value) {
  const storage = getStorage()
  if (!storage) return
  try {
    storage.setItem(key, value)
  } catch {
    // A full or refused store must not turn a successful sign-in into a failure.
  }
}

export function removeItem(key) {
  const storage = getStorage()
  if (!storage) return
  try {
    storage.removeItem(key)
  } catch {
    // Same as writeItem.
  }
}
