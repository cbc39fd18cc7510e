import { computed, ref } from 'vue'
import { invoke } from './bridge.js'

export const RETRY_DELAY_MS = 2000
export const RECONNECT_INTERVAL_MS = 5000
export const FAILURE_THRESHOLD = 2
const PROGRESS_BASE = 18
const PROGRESS_STEP = 14

// `onReconnected` runs after a reconnect attempt whose check answered online.
export function useConnectivity({ onReconnected }) {
  const offline = ref(false)
  const checking = ref(false)
  const pulse = ref(0)
  let failures = 0
  let retryTimer = null
  let cancelRetry = null
  let reconnectTimer = null

  const progress = computed(() => Math.min(PROGRESS_BASE + PROGRESS_STEP * pulse.value, 100))
  const pulseText = computed(() =>
    checking.value ? 'Checking signal' : `Pulse ${Math.max(pulse.value, 1)}`,
  )

  function enterOffline() {
    offline.value = true
    pulse.value = Math.max(pulse.value, 1)
    if (reconnectTimer === null) {
      reconnectTimer = setInterval(reconnect, RECONNECT_INTERVAL_MS)
    }
  }

  function stopReconnectTimer() {
    if (reconnectTimer !== null) {
      clearInterval(reconnectTimer)
      reconnectTimer = null
    }
  }

  function cancelRetryTimer() {
    if (retryTimer !== null) {
      clearTimeout(retryTimer)
      retryTimer = null
      cancelRetry?.()
      cancelRetry = null
    }
  }

  function leaveOffline() {
    offline.value = false
    pulse.value = 0
    failures = 0
    cancelRetryTimer()
    stopReconnectTimer()
  }

  // Resolves true when the delay ran out, false when the timer was cancelled.
  function waitRetryDelay() {
    return new Promise((resolve) => {
      cancelRetry = () => resolve(false)
      retryTimer = setTimeout(() => {
        retryTimer = null
        cancelRetry = null
        resolve(true)
      }, RETRY_DELAY_MS)
    })
  }

  async function probe() {
    try {
      const result = await invoke('desktop_check_connectivity', {})
      return result?.online === true
    } catch {
      return false
    }
  }

  async function check() {
    if (checking.value) return !offline.value
    checking.value = true
    try {
      if (await probe()) {
        leaveOffline()
        return true
      }
      failures += 1
      if (failures < FAILURE_THRESHOLD) {
        if (!(await waitRetryDelay())) return !offline.value
        if (await probe()) {
          leaveOffline()
          return true
        }
        failures += 1
      }
      if (failures >= FAILURE_THRESHOLD) {
        pulse.value += 1
        enterOffline()
        failures = 0
      }
      return false
    } finally {
      checking.value = false
    }
  }

  async function reconnect() {
    if (await check()) {
      await onReconnected()
    }
  }

  function dispose() {
    stopReconnectTimer()
    cancelRetryTimer()
  }

  return { offline, checking, pulse, progress, pulseText, enterOffline, check, reconnect, dispose }
}
