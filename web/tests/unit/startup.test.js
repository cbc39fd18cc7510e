import { describe, expect, it, vi } from 'vitest'
import { KEYS, deferred, installBridge, mountApp, mountPastSplash, setAddress, settle } from './harness.js'

const offlineBridge = (extra = {}) => installBridge({ desktop_check_connectivity: { online: false }, ...extra })
const showsSplash = (wrapper) => wrapper.find('main.startup-shell').exists()
const fillWidth = (wrapper) => wrapper.find('.offline-track-fill').element.style.width
const pulseText = (wrapper) => wrapper.find('.offline-stats span').text()

describe('splash', () => {
  it('stays at least 3,000 ms even when the check answers at once, then shows the login view', async () => {
    installBridge()
    const wrapper = mountApp()
    await settle(2999)
    expect(showsSplash(wrapper)).toBe(true)
    expect(wrapper.find('main').attributes()).toMatchObject({ 'aria-busy': 'true', 'aria-label': 'Opening PeltoVarine' })
    expect(wrapper.find('[role="status"]').text()).toBe('Opening workspace')
    await settle(1)
    expect(showsSplash(wrapper)).toBe(false)
    expect(wrapper.find('h2').text()).toBe('Welcome back')
    expect(wrapper.find('.offline-overlay').exists()).toBe(false)
  })

  it('waits for a slow check beyond the splash time', async () => {
    const probe = deferred()
    installBridge({ desktop_check_connectivity: () => probe.promise })
    const wrapper = mountApp()
    await settle(5000)
    expect(showsSplash(wrapper)).toBe(true)
    probe.resolve({ online: true })
    await settle()
    expect(showsSplash(wrapper)).toBe(false)
  })
})

describe('start from the page address', () => {
  const signedOutAndOffline = '?desktop_logged_out=1&offline=1&return_to=https%3A%2F%2Fs%2Fdashboard'
  it.each([
    ['?desktop_logged_out=1', false],
    [signedOutAndOffline, false],
    // The query then outlives the signed-out step, so only the start itself can skip the offline one.
    [signedOutAndOffline, true],
  ])(
    'a signed-out start (%s, history refused: %s) forgets the sign-in, stays out of offline mode and runs no check',
    async (search, historyRefused) => {
      localStorage.setItem(KEYS.ready, 'true')
      localStorage.setItem(KEYS.returnTo, 'https://s/dashboard/old')
      localStorage.setItem(KEYS.email, 'ada@example.com')
      const bridge = installBridge()
      setAddress(search)
      if (historyRefused) {
        vi.spyOn(window.history, 'replaceState').mockImplementation(() => {
          throw new DOMException('history change refused', 'SecurityError')
        })
      }
      const wrapper = await mountPastSplash()

      expect(bridge.invoke).not.toHaveBeenCalled()
      expect(localStorage.getItem(KEYS.ready)).toBeNull()
      expect(localStorage.getItem(KEYS.returnTo)).toBeNull()
      expect(localStorage.getItem(KEYS.email)).toBe('ada@example.com')
      expect(window.location.search).toBe(historyRefused ? search : '')
      expect(window.location.pathname).toBe('/')
      expect(wrapper.find('.status-message').text()).toBe('You have been signed out.')
      expect(wrapper.find('.offline-overlay').exists()).toBe(false)
    },
  )

  it('an offline start stores the trimmed return address and shows the overlay after the splash', async () => {
    offlineBridge()
    setAddress('?offline=1&return_to=%20https%3A%2F%2Fs%2Fdashboard%2Fboards%20')
    const wrapper = mountApp()
    await settle()
    expect(localStorage.getItem(KEYS.returnTo)).toBe('https://s/dashboard/boards')
    expect(window.location.search).toBe('')
    expect(wrapper.find('.offline-overlay').exists()).toBe(false)
    await settle(3000)
    const overlay = wrapper.find('.offline-overlay')
    expect(overlay.attributes()).toMatchObject({
      role: 'alertdialog',
      'aria-live': 'assertive',
      'aria-label': 'No internet connection',
    })
    // one pulse from the offline start, one from the failed check
    expect(pulseText(wrapper)).toBe('Pulse 2')
    expect(fillWidth(wrapper)).toBe('46%')
  })

  it.each([['?offline=1&return_to=%20%20'], ['?offline=1&return_to=+++'], ['?offline=1']])(
    'an offline start with an empty return address (%s) keeps the stored one',
    async (search) => {
      localStorage.setItem(KEYS.returnTo, 'https://s/dashboard/kept')
      offlineBridge()
      setAddress(search)
      const wrapper = mountApp()
      await settle()
      expect(localStorage.getItem(KEYS.returnTo)).toBe('https://s/dashboard/kept')
      wrapper.unmount()
    },
  )

  it.each([['?offline=0'], ['?offline=true'], ['?desktop_logged_out=0'], ['?desktop_logged_out=yes&offline=']])(
    'ignores %s',
    async (search) => {
      localStorage.setItem(KEYS.ready, 'true')
      const bridge = installBridge({ desktop_check_connectivity: { online: true }, open_dashboard: () => deferred().promise })
      setAddress(search)
      mountApp()
      await settle()
      expect(localStorage.getItem(KEYS.ready)).toBe('true')
      expect(window.location.search).toBe(search)
      expect(bridge.calls('desktop_check_connectivity')).toHaveLength(1)
    },
  )

  it('enters offline mode when the browser reports no network', async () => {
    vi.spyOn(window.navigator, 'onLine', 'get').mockReturnValue(false)
    const probe = deferred()
    installBridge({ desktop_check_connectivity: () => probe.promise })
    const wrapper = mountApp()
    await settle(3000)
    probe.resolve({ online: false })
    await settle(2000)
    // offline at start gives pulse 1; the check's two failed probes raise it to 2
    expect(pulseText(wrapper)).toBe('Pulse 2')
  })
})

describe('connectivity check', () => {
  it('probes twice, 2,000 ms apart, then shows the overlay at pulse 1 with a 32 % fill', async () => {
    const bridge = offlineBridge()
    const wrapper = mountApp()
    await settle()
    expect(bridge.calls('desktop_check_connectivity')).toHaveLength(1)
    await settle(1999)
    expect(bridge.calls('desktop_check_connectivity')).toHaveLength(1)
    await settle(1)
    expect(bridge.calls('desktop_check_connectivity')).toHaveLength(2)
    await settle(1000)
    expect(wrapper.find('.offline-overlay').exists()).toBe(true)
    expect(pulseText(wrapper)).toBe('Pulse 1')
    expect(fillWidth(wrapper)).toBe('32%')
    expect(wrapper.find('.offline-retry').text()).toBe('Try now')
  })

  it('a rejected probe counts as offline', async () => {
    installBridge({ desktop_check_connectivity: () => Promise.reject({ message: 'x', status: null }) })
    const wrapper = await mountPastSplash()
    expect(wrapper.find('.offline-overlay').exists()).toBe(true)
    expect(wrapper.find('.form-message').exists()).toBe(false)
  })

  it('a first failed probe followed by a good one never shows the overlay', async () => {
    const answers = [{ online: false }, { online: true }]
    installBridge({ desktop_check_connectivity: () => answers.shift() })
    const wrapper = await mountPastSplash()
    expect(wrapper.find('.offline-overlay').exists()).toBe(false)
    expect(wrapper.find('.auth-card').exists()).toBe(true)
  })

  it('retries every 5,000 ms, each failed check raising the pulse, the fill capped at 100 %', async () => {
    const bridge = offlineBridge()
    const wrapper = await mountPastSplash()
    // The reconnect timer started when the first check failed (t = 2,000 ms); each tick's
    // check ends 2,000 ms later, so look 1,000 ms after that.
    const seen = [fillWidth(wrapper)]
    await settle(6000)
    seen.push(fillWidth(wrapper))
    for (let tick = 0; tick < 5; tick += 1) {
      await settle(5000)
      seen.push(fillWidth(wrapper))
    }
    expect(seen).toEqual(['32%', '46%', '60%', '74%', '88%', '100%', '100%'])
    expect(pulseText(wrapper)).toBe('Pulse 7')
    expect(bridge.calls('desktop_check_connectivity')).toHaveLength(14)
  })

  it('disables "Try now" and spins its icon while a check is in flight; a tick then does nothing', async () => {
    const bridge = offlineBridge()
    const wrapper = await mountPastSplash()
    const probe = deferred()
    bridge.table.desktop_check_connectivity = () => probe.promise
    await wrapper.find('.offline-retry').trigger('click')
    await settle()
    const retry = wrapper.find('.offline-retry')
    expect(retry.attributes('disabled')).toBeDefined()
    expect(retry.find('svg').classes()).toContain('spin')
    expect(pulseText(wrapper)).toBe('Checking signal')
    const probes = bridge.calls('desktop_check_connectivity').length
    await settle(5000) // a reconnect tick while the check waits
    expect(bridge.calls('desktop_check_connectivity')).toHaveLength(probes)

    probe.resolve({ online: true })
    await settle()
    expect(wrapper.find('.offline-overlay').exists()).toBe(false)
    await settle(20000)
    expect(bridge.calls('desktop_check_connectivity')).toHaveLength(probes)
  })
})

describe('reopening the dashboard', () => {
  it.each([
    ['no stored return address', null, null],
    ['a blank stored return address', '   ', null],
    ['a stored return address', ' https://s/dashboard/boards ', 'https://s/dashboard/boards'],
  ])('with %s calls open_dashboard once with the right returnTo and stays on the splash', async (_l, stored, expected) => {
    localStorage.setItem(KEYS.ready, 'true')
    if (stored !== null) localStorage.setItem(KEYS.returnTo, stored)
    const bridge = installBridge()
    const wrapper = await mountPastSplash()
    expect(bridge.calls('open_dashboard')).toEqual([['open_dashboard', { returnTo: expected }]])
    expect(wrapper.find('[role="status"]').text()).toBe('Opening dashboard')

    window.dispatchEvent(new Event('online'))
    await settle(10000)
    expect(bridge.calls('open_dashboard')).toHaveLength(1)
    expect(showsSplash(wrapper)).toBe(true)
  })

  it('does not open without the exact mark "true"', async () => {
    localStorage.setItem(KEYS.ready, 'yes')
    const bridge = installBridge()
    await mountPastSplash()
    expect(bridge.calls('open_dashboard')).toHaveLength(0)
  })

  it('shows the forms with the message when open_dashboard is refused', async () => {
    localStorage.setItem(KEYS.ready, 'true')
    installBridge({ open_dashboard: () => Promise.reject({ errors: null, message: 'No window.', status: 500 }) })
    const wrapper = await mountPastSplash()
    expect(showsSplash(wrapper)).toBe(false)
    expect(wrapper.find('.form-message').text()).toBe('No window.')
  })

  it('after an offline start, the first good tick leaves offline mode and opens the stored dashboard', async () => {
    localStorage.setItem(KEYS.ready, 'true')
    const bridge = offlineBridge()
    setAddress('?offline=1&return_to=https%3A%2F%2Fs%2Fdashboard%2Fx')
    const wrapper = await mountPastSplash()
    expect(wrapper.find('.offline-overlay').exists()).toBe(true)
    bridge.table.desktop_check_connectivity = { online: true }
    await settle(5000)
    expect(bridge.calls('open_dashboard')).toEqual([['open_dashboard', { returnTo: 'https://s/dashboard/x' }]])
    expect(wrapper.find('[role="status"]').text()).toBe('Opening dashboard')
  })
})

describe('window events', () => {
  it('ignores "online" during the splash, reconnects on it afterwards', async () => {
    const bridge = installBridge()
    mountApp()
    await settle()
    window.dispatchEvent(new Event('online'))
    await settle(3000)
    expect(bridge.calls('desktop_check_connectivity')).toHaveLength(1)
    window.dispatchEvent(new Event('online'))
    await settle()
    expect(bridge.calls('desktop_check_connectivity')).toHaveLength(2)
  })

  it('with the forms showing, "online" opens the dashboard once a check answers online', async () => {
    const bridge = installBridge()
    await mountPastSplash()
    localStorage.setItem(KEYS.ready, 'true')
    window.dispatchEvent(new Event('online'))
    await settle()
    expect(bridge.calls('desktop_check_connectivity')).toHaveLength(2)
    expect(bridge.calls('open_dashboard')).toHaveLength(1)
  })

  it('"offline" starts a check but does not enter offline mode by itself', async () => {
    const bridge = installBridge()
    const wrapper = await mountPastSplash()
    window.dispatchEvent(new Event('offline'))
    await settle()
    expect(bridge.calls('desktop_check_connectivity')).toHaveLength(2)
    expect(wrapper.find('.offline-overlay').exists()).toBe(false)
  })
})

describe('unmounting', () => {
  it.each([['during the splash and retry wait', 2500], ['in offline mode', 6000]])(
    'removes listeners and timers %s',
    async (_label, after) => {
      const bridge = offlineBridge()
      const removed = vi.spyOn(window, 'removeEventListener')
      const wrapper = mountApp()
      await settle(after)
      wrapper.unmount()
      expect(removed.mock.calls.map(([type]) => type)).toEqual(expect.arrayContaining(['online', 'offline']))
      expect(vi.getTimerCount()).toBe(0)
      const probes = bridge.calls('desktop_check_connectivity').length
      window.dispatchEvent(new Event('offline'))
      await settle(30000)
      expect(bridge.calls('desktop_check_connectivity')).toHaveLength(probes)
    },
  )
})
