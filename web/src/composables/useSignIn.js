import { reactive, ref } from 'vue'
import { invoke, normaliseError } from './bridge.js'
import {
  DASHBOARD_READY_KEY,
  DASHBOARD_RETURN_TO_KEY,
  REMEMBERED_EMAIL_KEY,
  removeItem,
  writeItem,
} from './storage.js'

export const VIEWS = {
  login: {
    title: 'Welcome back',
    subtitle: 'Sign in to continue.',
    submit: 'Login',
  },
  register: {
    title: 'Create account',
    subtitle: 'Start a new PeltoVarine workspace.',
    submit: 'Create account',
  },
  forgot: {
    title: 'Reset password',
    subtitle: 'Request a secure reset code.',
    submit: 'Send code',
  },
  reset: {
    title: 'Enter reset code',
    subtitle: 'Choose a new password.',
    submit: 'Reset password',
  },
}

function isPlainMap(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value)
}

// `onUnreachable` runs when an error carries no HTTP status: the service may be gone.
export function useSignIn({ onUnreachable }) {
  const view = ref('login')
  const busy = ref(false)
  const statusMessage = ref('')
  const formMessage = ref('')
  const fieldErrors = ref({})
  const showPassword = ref(false)
  const showConfirmation = ref(false)
  const rememberedEmail = ref('')

  const forms = {
    login: reactive({ email: '', password: '' }),
    register: reactive({ email: '', name: '', password: '', password_confirmation: '', terms: false }),
    forgot: reactive({ email: '' }),
    reset: reactive({ code: '', email: '', password: '', password_confirmation: '' }),
  }

  function clearMessages() {
    statusMessage.value = ''
    formMessage.value = ''
    fieldErrors.value = {}
  }

  function showError(error) {
    const normalised = normaliseError(error)
    fieldErrors.value = isPlainMap(normalised.errors) ? normalised.errors : {}
    formMessage.value = normalised.message == null ? '' : String(normalised.message)
    const status = normalised.status
    if (status === undefined || status === null || status === 0) {
      onUnreachable()
    }
  }

  function fieldError(name) {
    const list = Object.hasOwn(fieldErrors.value, name) ? fieldErrors.value[name] : undefined
    return Array.isArray(list) && list.length > 0 ? String(list[0]) : ''
  }

  function switchView(next) {
    clearMessages()
    view.value = next
  }

  function applyRememberedEmail(email) {
    rememberedEmail.value = email
    for (const form of [forms.login, forms.forgot, forms.reset]) {
      if (form.email === '') form.email = email
    }
  }

  function rememberSignIn(email) {
    const trimmed = String(email).trim()
    if (trimmed !== '') {
      writeItem(REMEMBERED_EMAIL_KEY, trimmed)
      applyRememberedEmail(trimmed)
    }
    writeItem(DASHBOARD_READY_KEY, 'true')
    removeItem(DASHBOARD_RETURN_TO_KEY)
  }

  const handoffCommands = {
    login: {
      command: 'desktop_login',
      payload: (f) => ({ email: f.email, password: f.password }),
    },
    register: {
      command: 'desktop_register',
      payload: (f) => ({
        email: f.email,
        name: f.name,
        password: f.password,
        password_confirmation: f.password_confirmation,
        terms: f.terms,
      }),
    },
    reset: {
      command: 'desktop_reset_password',
      payload: (f) => ({
        code: f.code,
        email: f.email,
        password: f.password,
        password_confirmation: f.password_confirmation,
      }),
    },
  }

  async function requestResetCode() {
    const result = await invoke('desktop_forgot_password', { payload: { email: forms.forgot.email } })
    // The field stays editable while the request runs; the reset form follows what it shows now.
    forms.reset.email = forms.forgot.email
    statusMessage.value = result?.message == null ? '' : String(result.message)
    view.value = 'reset'
  }

  async function signIn(name) {
    const { command, payload } = handoffCommands[name]
    const form = forms[name]
    const result = await invoke(command, { payload: payload(form) })
    rememberSignIn(form.email)
    await invoke('open_handoff', { handoffUrl: result?.handoff_url })
  }

  async function submit(name) {
    if (busy.value) return
    clearMessages()
    busy.value = true
    try {
      if (name === 'forgot') {
        await requestResetCode()
      } else {
        await signIn(name)
      }
    } catch (error) {
      showError(error)
    } finally {
      busy.value = false
    }
  }

  return {
    view,
    busy,
    statusMessage,
    formMessage,
    fieldErrors,
    showPassword,
    showConfirmation,
    rememberedEmail,
    forms,
    clearMessages,
    showError,
    fieldError,
    switchView,
    applyRememberedEmail,
    submit,
  }
}
