import { describe, expect, it, vi } from 'vitest'
import {
  KEYS,
  clickSubmit,
  deferred,
  fill,
  installBridge,
  mountPastSplash,
  settle,
} from './harness.js'

const text = (wrapper, selector) => wrapper.find(selector).text()

async function openView(wrapper, link) {
  const button = wrapper.findAll('.form-links button').find((b) => b.text() === link)
  await button.trigger('click')
}

describe('submitting a view', () => {
  it('signs in: remembers the e-mail before handing off to exactly the returned address', async () => {
    localStorage.setItem(KEYS.returnTo, 'https://service.example/dashboard/old')
    let storedAtHandoff
    const bridge = installBridge({
      desktop_login: { handoff_url: 'https://service.example/desktop/handoff?token=abc' },
      open_handoff: () => {
        storedAtHandoff = {
          email: localStorage.getItem(KEYS.email),
          ready: localStorage.getItem(KEYS.ready),
          returnTo: localStorage.getItem(KEYS.returnTo),
        }
        return null
      },
    })
    const wrapper = await mountPastSplash()
    await fill(wrapper, { email: 'ada@example.com', password: 'secret-pass' })
    await wrapper.find('form').trigger('submit')
    await settle()

    expect(bridge.calls('desktop_login')).toEqual([
      ['desktop_login', { payload: { email: 'ada@example.com', password: 'secret-pass' } }],
    ])
    expect(bridge.calls('open_handoff')).toEqual([
      ['open_handoff', { handoffUrl: 'https://service.example/desktop/handoff?token=abc' }],
    ])
    expect(storedAtHandoff).toEqual({ email: 'ada@example.com', ready: 'true', returnTo: null })
    expect(wrapper.find('.form-message').exists()).toBe(false)
  })

  it('registers with every field of the form, terms as a boolean', async () => {
    const bridge = installBridge({ desktop_register: { handoff_url: 'https://s/h' } })
    const wrapper = await mountPastSplash()
    await openView(wrapper, 'Create account')
    await fill(wrapper, {
      name: 'Ada',
      email: 'ada@example.com',
      password: 'pw-123456',
      password_confirmation: 'pw-123456',
      terms: true,
    })
    await clickSubmit(wrapper)
    await settle()

    expect(bridge.calls('desktop_register')[0][1]).toEqual({
      payload: {
        email: 'ada@example.com',
        name: 'Ada',
        password: 'pw-123456',
        password_confirmation: 'pw-123456',
        terms: true,
      },
    })
    expect(bridge.calls('open_handoff')[0][1]).toEqual({ handoffUrl: 'https://s/h' })
    expect(localStorage.getItem(KEYS.ready)).toBe('true')
  })

  it('hands a requested reset code over to the reset view with the notice, and Back clears it', async () => {
    const bridge = installBridge({
      desktop_forgot_password: { message: 'We have emailed your reset code.' },
      desktop_reset_password: { handoff_url: 'https://s/reset-handoff' },
    })
    const wrapper = await mountPastSplash()
    await openView(wrapper, 'Forgot password?')
    expect(text(wrapper, 'h2')).toBe('Reset password')
    await fill(wrapper, { email: 'ada@example.com' })
    await clickSubmit(wrapper)
    await settle()

    expect(bridge.calls('desktop_forgot_password')[0][1]).toEqual({ payload: { email: 'ada@example.com' } })
    expect(text(wrapper, 'h2')).toBe('Enter reset code')
    expect(text(wrapper, '.status-message')).toBe('We have emailed your reset code.')
    expect(wrapper.find('.status-message svg.icon').exists()).toBe(true)
    expect(wrapper.find('[name="email"]').element.value).toBe('ada@example.com')

    await fill(wrapper, { code: '123456', password: 'new-pw-1', password_confirmation: 'new-pw-1' })
    await clickSubmit(wrapper)
    await settle()
    expect(bridge.calls('desktop_reset_password')[0][1]).toEqual({
      payload: {
        code: '123456',
        email: 'ada@example.com',
        password: 'new-pw-1',
        password_confirmation: 'new-pw-1',
      },
    })
    expect(bridge.calls('open_handoff')[0][1]).toEqual({ handoffUrl: 'https://s/reset-handoff' })

    await wrapper.find('.back-button').trigger('click')
    expect(text(wrapper, 'h2')).toBe('Welcome back')
    expect(wrapper.find('.status-message').exists()).toBe(false)
  })

  it('gives the reset form the e-mail as typed when the code request is answered', async () => {
    const pending = deferred()
    const bridge = installBridge({ desktop_forgot_password: () => pending.promise })
    const wrapper = await mountPastSplash()
    await openView(wrapper, 'Forgot password?')
    await fill(wrapper, { email: 'ada@example.com' })
    await clickSubmit(wrapper)
    await fill(wrapper, { email: 'grace@example.com' })
    pending.resolve({ message: 'sent' })
    await settle()

    expect(bridge.calls('desktop_forgot_password')[0][1]).toEqual({ payload: { email: 'ada@example.com' } })
    expect(text(wrapper, 'h2')).toBe('Enter reset code')
    expect(wrapper.find('[name="email"]').element.value).toBe('grace@example.com')
  })

  it.each([['12345'], ['12a456']])('does not send the reset code %s', async (code) => {
    const bridge = installBridge()
    const wrapper = await mountPastSplash()
    await openView(wrapper, 'Forgot password?')
    await fill(wrapper, { email: 'ada@example.com' })
    bridge.table.desktop_forgot_password = { message: 'sent' }
    await clickSubmit(wrapper)
    await settle()
    await fill(wrapper, { code, password: 'pw', password_confirmation: 'pw' })
    bridge.table.desktop_reset_password = { handoff_url: 'https://s/h' }
    await clickSubmit(wrapper)
    await settle()
    expect(bridge.calls('desktop_reset_password')).toHaveLength(0)
  })

  it('ignores a second press while a submission is pending and marks the panel busy', async () => {
    const pending = deferred()
    const bridge = installBridge({ desktop_login: () => pending.promise })
    const wrapper = await mountPastSplash()
    await fill(wrapper, { email: 'ada@example.com', password: 'pw' })
    await clickSubmit(wrapper)

    const submit = wrapper.find('button[type="submit"]')
    expect(submit.attributes('disabled')).toBeDefined()
    expect(submit.find('.spin').exists()).toBe(true)
    expect(wrapper.find('.auth-panel').attributes('aria-busy')).toBe('true')
    await clickSubmit(wrapper)
    await wrapper.find('form').trigger('submit')
    expect(bridge.calls('desktop_login')).toHaveLength(1)

    pending.resolve({ handoff_url: 'https://s/h' })
    await settle()
    expect(submit.attributes('disabled')).toBeUndefined()
    expect(wrapper.find('.auth-panel').attributes('aria-busy')).toBe('false')
  })
})

describe('showing errors', () => {
  it('shows the first text of a field error and the message, without a connectivity check', async () => {
    const bridge = installBridge({
      desktop_login: () =>
        Promise.reject({
          errors: { email: ['The email is taken.', 'Second text.'], password_confirmation: ['hidden'] },
          message: 'The given data was invalid.',
          status: 422,
        }),
    })
    const wrapper = await mountPastSplash()
    const probesBefore = bridge.calls('desktop_check_connectivity').length
    await fill(wrapper, { email: 'ada@example.com', password: 'pw' })
    await clickSubmit(wrapper)
    await settle()

    expect(text(wrapper, '.form-message')).toBe('The given data was invalid.')
    expect(wrapper.findAll('small').map((s) => s.text())).toEqual(['The email is taken.'])
    expect(wrapper.text()).not.toContain('hidden')
    expect(bridge.calls('desktop_check_connectivity')).toHaveLength(probesBefore)

    // The next submission starts clean.
    const pending = deferred()
    bridge.table.desktop_login = () => pending.promise
    await clickSubmit(wrapper)
    expect(wrapper.find('.form-message').exists()).toBe(false)
    expect(wrapper.find('small').exists()).toBe(false)
    pending.resolve({ handoff_url: 'https://s/h' })
    await settle()
  })

  it.each([
    ['a framework refusal (plain text)', 'not allowed', 'Something went wrong. Please try again.'],
    ['a command error without status', { errors: null, message: 'Service unreachable.', status: null }, 'Service unreachable.'],
    ['a command error with status 0', { message: 'Timed out.', status: 0 }, 'Timed out.'],
  ])('shows %s and starts a connectivity check', async (_label, rejection, shown) => {
    const bridge = installBridge({ desktop_login: () => Promise.reject(rejection) })
    const wrapper = await mountPastSplash()
    const probesBefore = bridge.calls('desktop_check_connectivity').length
    await fill(wrapper, { email: 'ada@example.com', password: 'pw' })
    await clickSubmit(wrapper)
    await settle()
    expect(text(wrapper, '.form-message')).toBe(shown)
    expect(bridge.calls('desktop_check_connectivity')).toHaveLength(probesBefore + 1)
  })

  it('keeps the remembered sign-in when the hand-off is refused', async () => {
    installBridge({
      desktop_login: { handoff_url: 'https://elsewhere.example/' },
      open_handoff: () => Promise.reject({ errors: null, message: 'Untrusted hand-off address.', status: null }),
    })
    const wrapper = await mountPastSplash()
    await fill(wrapper, { email: 'ada@example.com', password: 'pw' })
    await clickSubmit(wrapper)
    await settle()
    expect(text(wrapper, '.form-message')).toBe('Untrusted hand-off address.')
    expect(localStorage.getItem(KEYS.email)).toBe('ada@example.com')
    expect(localStorage.getItem(KEYS.ready)).toBe('true')
  })

  it('shows the script error when the bridge is missing', async () => {
    delete window.__KEHYS__
    const wrapper = await mountPastSplash()
    expect(wrapper.find('.auth-card').exists()).toBe(true)
    await fill(wrapper, { email: 'ada@example.com', password: 'pw' })
    await clickSubmit(wrapper)
    await settle()
    expect(text(wrapper, '.form-message')).toBe('The desktop bridge is not available.')
  })

  it.each([
    ['a list that is not an array', { email: 'text' }],
    ['an empty list', { email: [] }],
    ['a non-object map', 'oops'],
  ])('shows no field error for %s', async (_label, errors) => {
    installBridge({ desktop_login: () => Promise.reject({ errors, message: 'Bad.', status: 422 }) })
    const wrapper = await mountPastSplash()
    await fill(wrapper, { email: 'ada@example.com', password: 'pw' })
    await clickSubmit(wrapper)
    await settle()
    expect(text(wrapper, '.form-message')).toBe('Bad.')
    expect(wrapper.find('small').exists()).toBe(false)
  })
})

describe('remembered e-mail', () => {
  it('shows the note in login only and fills the empty sign-in, forgot and reset fields', async () => {
    localStorage.setItem(KEYS.email, '  ada@example.com ')
    installBridge({ desktop_forgot_password: { message: 'sent' } })
    const wrapper = await mountPastSplash()
    expect(text(wrapper, '.remembered-email')).toBe('Remembered ada@example.com')
    expect(wrapper.find('[name="email"]').element.value).toBe('ada@example.com')

    await openView(wrapper, 'Create account')
    expect(wrapper.find('.remembered-email').exists()).toBe(false)
    expect(wrapper.find('[name="email"]').element.value).toBe('')
    await wrapper.find('.back-button').trigger('click')

    await openView(wrapper, 'Forgot password?')
    expect(wrapper.find('.remembered-email').exists()).toBe(false)
    expect(wrapper.find('[name="email"]').element.value).toBe('ada@example.com')
  })

  it('does not overwrite a typed e-mail after a later sign-in remembers another', async () => {
    installBridge({ desktop_login: { handoff_url: 'https://s/h' }, open_handoff: () => Promise.reject('x') })
    const wrapper = await mountPastSplash()
    await openView(wrapper, 'Forgot password?')
    await fill(wrapper, { email: 'typed@example.com' })
    await wrapper.find('.back-button').trigger('click')
    await fill(wrapper, { email: 'ada@example.com', password: 'pw' })
    await clickSubmit(wrapper)
    await settle()
    expect(text(wrapper, '.remembered-email')).toBe('Remembered ada@example.com')
    await openView(wrapper, 'Forgot password?')
    expect(wrapper.find('[name="email"]').element.value).toBe('typed@example.com')
  })

  it('signs in without remembering anything when local storage is unreachable', async () => {
    vi.spyOn(window, 'localStorage', 'get').mockImplementation(() => {
      throw new DOMException('denied', 'SecurityError')
    })
    const bridge = installBridge({ desktop_login: { handoff_url: 'https://s/h' } })
    const wrapper = await mountPastSplash()
    await fill(wrapper, { email: 'ada@example.com', password: 'pw' })
    await clickSubmit(wrapper)
    await settle()
    expect(bridge.calls('open_handoff')).toHaveLength(1)
    expect(wrapper.find('.form-message').exists()).toBe(false)
  })
})

describe('password visibility', () => {
  it('shares one flag between sign-in and registration and never submits', async () => {
    const bridge = installBridge()
    const wrapper = await mountPastSplash()
    const toggle = wrapper.find('.icon-button')
    expect(toggle.attributes('type')).toBe('button')
    expect(toggle.text()).toBe('Show password')
    await toggle.trigger('click')
    expect(wrapper.find('[name="password"]').attributes('type')).toBe('text')
    expect(wrapper.find('.icon-button').text()).toBe('Hide password')

    await openView(wrapper, 'Create account')
    expect(wrapper.find('[name="password"]').attributes('type')).toBe('text')
    expect(wrapper.find('[name="password_confirmation"]').attributes('type')).toBe('password')
    expect(bridge.invoke.mock.calls.map(([c]) => c)).toEqual(['desktop_check_connectivity'])
  })
})
