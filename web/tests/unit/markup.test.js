import { describe, expect, it } from 'vitest'
import { installBridge, mountPastSplash } from './harness.js'

describe('markup for assistive technology', () => {
  it('labels the panels, hides decoration and icons, and keeps the overlay announced', async () => {
    installBridge({ desktop_check_connectivity: { online: false } })
    const wrapper = await mountPastSplash()

    expect(wrapper.find('section.product-panel').attributes('aria-label')).toBe('PeltoVarine desktop')
    expect(wrapper.find('.brand-mark').attributes()).toMatchObject({ src: '/brand-mark.svg', alt: 'PeltoVarine' })
    expect(wrapper.find('.offline-token').attributes('aria-hidden')).toBe('true')
    expect(wrapper.find('.offline-track').attributes('aria-hidden')).toBe('true')
    for (const icon of wrapper.findAll('svg')) {
      expect(icon.attributes('aria-hidden')).toBe('true')
      expect(icon.classes()).toContain('icon')
    }
    expect(wrapper.find('.icon-button .sr-only').text()).toBe('Show password')
  })

  it('gives each sign-in field its name, kind and autocomplete, without placeholders', async () => {
    installBridge()
    const wrapper = await mountPastSplash()
    const fields = wrapper.findAll('form input').map((input) => {
      const { name, type, autocomplete, required, placeholder } = input.attributes()
      return { name, type, autocomplete, required, placeholder }
    })
    expect(fields).toEqual([
      { name: 'email', type: 'email', autocomplete: 'email', required: '', placeholder: undefined },
      { name: 'password', type: 'password', autocomplete: 'current-password', required: '', placeholder: undefined },
    ])
    expect(wrapper.findAll('.form-links button').map((b) => b.attributes('type'))).toEqual(['button', 'button'])
  })
})
