import { ref } from 'vue'
import { invoke } from './bridge.js'
import {
  DASHBOARD_READY_KEY,
  DASHBOARD_RETURN_TO_KEY,
  REMEMBERED_EMAIL_KEY,
  readItem,
  removeItem,
  writeItem,
} from './storage.js'

export const MINIMUM_SPLASH_MS = 3000

function queryValue(name) {
  return new URLSearchParams(window.location.search).get(name)
}

// Drop query and fragment so a reload does not repeat a signed-out or offline start.
function replaceAddressWithPath() {
  try {
    window.history.replaceState(window.history.state, '', window.location.pathname || '/')
  } catch {
    // Some custom-scheme origins refuse history changes; the page works without it.
  }
}

export function useStartup({ signIn, connectivity }) {
  const starting = ref(true)
  const opening = ref(false)
  let splashTimer = null
  let disposed = false

  async function openDashboard() {
    if (opening.value) return true
    if (readItem(DASHBOARD_READY_KEY) !== 'true') return false
    opening.value = true
    const returnTo = (readItem(DASHBOARD_RETURN_TO_KEY) ?? '').trim() || null
    try {
      await invoke('open_dashboard', { returnTo })
      return true
    } catch (error) {
      opening.value = false
      signIn.showError(error)
      return false
    }
  }

  function onOffline() {
    connectivity.check()
  }

  function onOnline() {
    if (!starting.value) connectivity.reconnect()
  }

  function waitSplash() {
    return new Promise((resolve) => {
      splashTimer = setTimeout(() => {
        splashTimer = null
        resolve()
      }, MINIMUM_SPLASH_MS)
    })
  }

  async function start() {
    const remembered = (readItem(REMEMBERED_EMAIL_KEY) ?? '').trim()
    if (remembered !== '') signIn.applyRememberedEmail(remembered)

    let signedOut = false
    if (queryValue('desktop_logged_out') === '1') {
      removeItem(DASHBOARD_READY_KEY)
      removeItem(DASHBOARD_RETURN_TO_KEY)
      signIn.statusMessage.value = 'You have been signed out.'
      signIn.view.value = 'login'
      replaceAddressWithPath()
      signedOut = true
    }

    // Signed out wins over offline even when the history change above failed and left the query.
    if (!signedOut && queryValue('offline') === '1') {
      const returnTo = (queryValue('return_to') ?? '').trim()
      if (returnTo !== '') writeItem(DASHBOARD_RETURN_TO_KEY, returnTo)
      connectivity.enterOffline()
      replaceAddressWithPath()
    }

    window.addEventListener('offline', onOffline)
    window.addEventListener('online', onOnline)

    if (window.navigator.onLine === false) connectivity.enterOffline()

    const splashDone = waitSplash()
    const online = signedOut ? false : await connectivity.check()
    await splashDone
    if (disposed) return

    if (!signedOut && online && (await openDashboard())) return
    starting.value = false
  }

  function dispose() {
    disposed = true
    window.removeEventListener('offline', onOffline)
    window.removeEventListener('online', onOnline)
    if (splashTimer !== null) {
      clearTimeout(splashTimer)
      splashTimer = null
    }
    connectivity.dispose()
  }

  return { starting, opening, openDashboard, start, dispose }
}
