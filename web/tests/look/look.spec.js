import { createServer } from 'node:http'
import { readdirSync, readFileSync, statSync } from 'node:fs'
import { extname, join, relative } from 'node:path'
import { fileURLToPath } from 'node:url'
import { expect, test } from '@playwright/test'

const dist = fileURLToPath(new URL('../../dist-look/', import.meta.url))
const shots = fileURLToPath(new URL('../../test-results/screens/', import.meta.url))
const types = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
}

let server
let origin

test.beforeAll(async () => {
  server = createServer((request, response) => {
    const path = new URL(request.url, 'http://127.0.0.1').pathname
    const file = join(dist, path === '/' ? 'index.html' : path)
    try {
      const body = readFileSync(file)
      response.writeHead(200, { 'content-type': types[extname(file)] ?? 'application/octet-stream' })
      response.end(body)
    } catch {
      response.writeHead(404)
      response.end()
    }
  })
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve))
  origin = `http://127.0.0.1:${server.address().port}`
})

test.afterAll(async () => {
  await new Promise((resolve) => server.close(resolve))
})

// The framework's bridge, played by the test: `online` answers the probes; commands listed in
// `reject` fail with the given value; `hang` never settle.
async function openPage(page, { online = true, reject = {}, hang = [], search = '' } = {}) {
  await page.addInitScript(
    ({ online, reject, hang }) => {
      window.__calls = []
      window.__KEHYS__ = {
        core: {
          invoke(command, args) {
            window.__calls.push([command, args])
            if (hang.includes(command)) return new Promise(() => {})
            if (command in reject) return Promise.reject(reject[command])
            switch (command) {
              case 'desktop_check_connectivity':
                return Promise.resolve({ online })
              case 'desktop_forgot_password':
                return Promise.resolve({ message: 'We have emailed your reset code.' })
              default:
                return Promise.resolve(null)
            }
          },
        },
      }
    },
    { online, reject, hang },
  )
  await page.goto(`${origin}/${search}`)
}

async function pastSplash(page) {
  await expect(page.locator('.desktop-shell')).toBeVisible({ timeout: 8000 })
}

const shoot = (page, name) => page.screenshot({ path: `${shots}${name}.png` })

const margins = (locator) =>
  locator.evaluate((element) => {
    const style = getComputedStyle(element)
    return [style.marginTop, style.marginRight, style.marginBottom, style.marginLeft]
  })

test('the build yields exactly the five embedded files and a clean document', async () => {
  const files = []
  const walk = (dir) => {
    for (const entry of readdirSync(dir)) {
      const full = join(dir, entry)
      if (statSync(full).isDirectory()) walk(full)
      else files.push(relative(dist, full))
    }
  }
  walk(dist)
  files.sort()
  expect(files).toHaveLength(5)
  expect(files[0]).toMatch(/^assets\/index-[\w-]{8}\.css$/)
  expect(files[1]).toMatch(/^assets\/index-[\w-]{8}\.js$/)
  expect(files.slice(2)).toEqual(['brand-mark.svg', 'desktop-preview.png', 'index.html'])

  const html = readFileSync(join(dist, 'index.html'), 'utf8')
  expect(html).toMatch(/^<!doctype html>/i)
  expect(html).toContain('<html lang="en">')
  expect(html).toContain('<title>PeltoVarine</title>')
  const script = html.indexOf('<script type="module" crossorigin src="/assets/index-')
  const sheet = html.indexOf('<link rel="stylesheet" crossorigin href="/assets/index-')
  expect(script).toBeGreaterThan(0)
  expect(sheet).toBeGreaterThan(script)
  expect(html).toContain('<div id="app"></div>')
  expect(html).not.toMatch(/<script(?![^>]*\bsrc=)[^>]*>/)
  expect(html).not.toMatch(/<style|style="/)

  const png = readFileSync(join(dist, 'desktop-preview.png'))
  // IHDR: width, height, bit depth 8, colour type 2 (RGB), not interlaced
  expect([png.readUInt32BE(16), png.readUInt32BE(20), png[24], png[25], png[28]]).toEqual([1376, 768, 8, 2, 0])
})

test('splash fills the window, then the login view', async ({ page }) => {
  await openPage(page, { online: true })
  const splash = page.locator('main.startup-shell')
  await expect(splash).toBeVisible()
  await expect(splash).toHaveCSS('background-color', 'rgb(13, 79, 92)')
  const box = await splash.boundingBox()
  expect([box.width, box.height]).toEqual([1180, 760])
  await expect(page.locator('.desktop-shell')).toHaveCount(0)
  await shoot(page, 'splash')

  await pastSplash(page)
  await expect(page.locator('h2')).toHaveText('Welcome back')
  await page.mouse.move(0, 0)
  await shoot(page, 'login')
})

test('each form view', async ({ page }) => {
  await openPage(page)
  await pastSplash(page)
  await page.getByRole('button', { name: 'Create account' }).click()
  await expect(page.locator('h2')).toHaveText('Create account')
  // Only the top margin is set; the others stay the browser's own.
  expect(await margins(page.locator('.checkbox-row input'))).toEqual(['1px', '3px', '3px', '4px'])
  await shoot(page, 'register')

  await page.getByRole('button', { name: 'Back' }).click()
  await page.getByRole('button', { name: 'Forgot password?' }).click()
  await expect(page.locator('h2')).toHaveText('Reset password')
  await shoot(page, 'forgot')

  await page.getByLabel('Email address').fill('ada@example.com')
  await page.getByRole('button', { name: 'Send code' }).click()
  await expect(page.locator('h2')).toHaveText('Enter reset code')
  await expect(page.locator('.status-message')).toHaveText('We have emailed your reset code.')
  await shoot(page, 'reset')

  // The browser's constraint validation keeps a bad code from being sent.
  await page.getByLabel('Reset code').fill('12a45')
  await page.getByLabel('New password').fill('new-pass-1')
  await page.getByLabel('Confirm password').fill('new-pass-1')
  await page.getByRole('button', { name: 'Reset password' }).click()
  const calls = await page.evaluate(() => window.__calls.map(([c]) => c))
  expect(calls).not.toContain('desktop_reset_password')
})

test('an error state with a field error', async ({ page }) => {
  await openPage(page, {
    reject: {
      desktop_login: {
        errors: { email: ['These credentials do not match our records.'] },
        message: 'The given data was invalid.',
        status: 422,
      },
    },
  })
  await pastSplash(page)
  await page.getByLabel('Email address').fill('ada@example.com')
  await page.locator('input[name="password"]').fill('wrong-password')
  await page.getByRole('button', { name: 'Login' }).click()
  await expect(page.locator('.form-message')).toHaveText('The given data was invalid.')
  await expect(page.locator('.form-message')).toHaveCSS('color', 'rgb(166, 36, 36)')
  await expect(page.locator('small')).toHaveText('These credentials do not match our records.')
  await page.mouse.move(0, 0)
  await shoot(page, 'error')
})

test('a busy submit button stays put on hover and shows the not-allowed cursor', async ({ page }) => {
  await openPage(page, { hang: ['desktop_login'] })
  await pastSplash(page)
  await page.getByLabel('Email address').fill('ada@example.com')
  await page.locator('input[name="password"]').fill('pw')
  const submit = page.locator('.primary-button')
  await submit.click()
  await expect(submit).toBeDisabled()
  await submit.hover({ force: true })
  await expect(submit).toHaveCSS('cursor', 'not-allowed')
  await expect(submit).toHaveCSS('transform', 'none')
  await expect(submit).toHaveCSS('opacity', '0.74')
})

test('the offline overlay covers the forms', async ({ page }) => {
  await openPage(page, { online: false })
  await pastSplash(page)
  const overlay = page.getByRole('alertdialog', { name: 'No internet connection' })
  await expect(overlay).toBeVisible()
  await expect(page.locator('.offline-stats span').first()).toHaveText('Pulse 1')
  await expect(page.locator('.offline-track-fill')).toHaveAttribute('style', 'width: 32%;')
  expect(await margins(page.locator('.offline-heading h2'))).toEqual(['7px', '0px', '26.56px', '0px'])
  // It catches pointer actions meant for the form below.
  const hit = await page.evaluate(() => document.elementFromPoint(900, 380)?.closest('.offline-overlay') !== null)
  expect(hit).toBe(true)
  await page.waitForTimeout(400)
  await shoot(page, 'offline')
})

test.describe('breakpoint', () => {
  test('two columns at 861 pixels', async ({ page }) => {
    await page.setViewportSize({ width: 861, height: 760 })
    await openPage(page)
    await pastSplash(page)
    const product = await page.locator('.product-panel').boundingBox()
    const auth = await page.locator('.auth-panel').boundingBox()
    expect(auth.x).toBeGreaterThan(product.x + product.width - 1)
    await expect(page.locator('.product-copy p').last()).toBeVisible()
    await shoot(page, 'width-861')
  })

  test('one column without the product paragraph at 860 pixels', async ({ page }) => {
    await page.setViewportSize({ width: 860, height: 760 })
    await openPage(page)
    await pastSplash(page)
    const product = await page.locator('.product-panel').boundingBox()
    const auth = await page.locator('.auth-panel').boundingBox()
    expect(auth.y).toBeGreaterThanOrEqual(product.y + product.height - 1)
    expect(product.width).toBe(860)
    await expect(page.locator('.product-copy p').last()).toBeHidden()
    await page.screenshot({ path: `${shots}width-860.png`, fullPage: true })
  })
})
