// Writes desktop-preview.svg: a rough draft on one tablet becoming finished slides on another.
// Render: ./render-preview.sh (rsvg-convert + ImageMagick), output ../public/desktop-preview.png.
import { writeFileSync } from 'node:fs'

let seed = 7
const rand = () => {
  seed = (seed * 1103515245 + 12345) % 2147483648
  return seed / 2147483648
}

// A wobbly pen line, standing for a handwritten note.
function scribble(x, y, length, amp = 3) {
  let d = `M${x} ${y}`
  for (let cx = x; cx < x + length; cx += 9) {
    const dy = (rand() - 0.5) * amp * 2
    d += ` q4.5 ${(-amp * 1.6 + dy).toFixed(1)} 9 ${(dy / 2).toFixed(1)}`
  }
  return d
}

function tablet(x, y, w, h, tilt, content) {
  return `<g transform="rotate(${tilt} ${x + w / 2} ${y + h / 2})">
  <rect x="${x - 6}" y="${y + 18}" width="${w + 12}" height="${h + 12}" rx="38" fill="#000" opacity="0.45" filter="url(#soft)"/>
  <rect x="${x}" y="${y}" width="${w}" height="${h}" rx="34" fill="#1b2330" stroke="#3a4658" stroke-width="3"/>
  <rect x="${x + 18}" y="${y + 18}" width="${w - 36}" height="${h - 36}" rx="18" fill="#0f1620"/>
  ${content}
</g>`
}

const draftLines = []
for (let i = 0; i < 12; i += 1) {
  const ly = 200 + i * 30
  draftLines.push(`<path d="${scribble(150, ly, 220 + rand() * 120, 2.4)}" stroke="#3b4a5c" stroke-width="3" fill="none" stroke-linecap="round"/>`)
}
const notes = [
  `<path d="${scribble(330, 258, 140, 4)}" stroke="#d93a3a" stroke-width="3.5" fill="none" stroke-linecap="round"/>`,
  `<ellipse cx="230" cy="320" rx="95" ry="26" fill="none" stroke="#d93a3a" stroke-width="3.5" transform="rotate(-4 230 320)"/>`,
  `<path d="M410 350 C460 330 480 390 440 420" stroke="#2f80ed" stroke-width="3.5" fill="none" stroke-linecap="round"/>`,
  `<path d="${scribble(380, 440, 110, 4)}" stroke="#2f80ed" stroke-width="3.5" fill="none" stroke-linecap="round"/>`,
  `<path d="M160 470 l190 -6" stroke="#d93a3a" stroke-width="4" stroke-linecap="round"/>`,
  `<path d="${scribble(170, 520, 160, 5)}" stroke="#e08a1e" stroke-width="3.5" fill="none" stroke-linecap="round"/>`,
  `<text x="390" y="215" font-family="DejaVu Sans" font-style="italic" font-size="24" fill="#d93a3a" transform="rotate(-8 390 215)">fix!</text>`,
  `<text x="150" y="590" font-family="DejaVu Sans" font-style="italic" font-size="22" fill="#2f80ed" transform="rotate(3 150 590)">more data? ask team</text>`,
]
const draftPage = `<rect x="122" y="150" width="420" height="500" rx="6" fill="#f3eedf"/>
  <path d="${scribble(150, 180, 200, 2)}" stroke="#1f2a36" stroke-width="5" fill="none" stroke-linecap="round"/>
  ${draftLines.join('\n  ')}
  ${notes.join('\n  ')}`

function slide(x, y, w, h, headline, body) {
  return `<g>
    <rect x="${x}" y="${y}" width="${w}" height="${h}" rx="10" fill="#f7faef"/>
    <rect x="${x}" y="${y}" width="8" height="${h}" rx="4" fill="#b7f34b"/>
    <text x="${x + 22}" y="${y + 34}" font-family="DejaVu Sans" font-weight="bold" font-size="20" fill="#101417">${headline}</text>
    ${body(x, y, w, h)}
  </g>`
}
const picture = (x, y, w, h) => `<rect x="${x + 22}" y="${y + 50}" width="${w * 0.45}" height="${h - 70}" rx="6" fill="#2f80ed" opacity="0.85"/>
    <path d="M${x + 30} ${y + h - 28} l${w * 0.12} -${h * 0.3} l${w * 0.1} ${h * 0.16} l${w * 0.08} -${h * 0.1} l${w * 0.1} ${h * 0.24}Z" fill="#1bc7b1"/>
    <circle cx="${x + w * 0.4}" cy="${y + 72}" r="9" fill="#ffb13b"/>
    <rect x="${x + w * 0.55}" y="${y + 58}" width="${w * 0.36}" height="8" rx="4" fill="#65737a"/>
    <rect x="${x + w * 0.55}" y="${y + 78}" width="${w * 0.3}" height="8" rx="4" fill="#65737a"/>
    <rect x="${x + w * 0.55}" y="${y + 98}" width="${w * 0.33}" height="8" rx="4" fill="#65737a"/>`
const chart = (x, y, w, h) => {
  const bars = [0.25, 0.38, 0.5, 0.66, 0.85]
    .map((f, i) => `<rect x="${x + 30 + i * (w - 60) / 5}" y="${y + h - 18 - (h - 70) * f}" width="${(w - 60) / 5 - 14}" height="${(h - 70) * f}" rx="4" fill="${i === 4 ? '#b7f34b' : '#2f80ed'}"/>`)
    .join('')
  return `${bars}<path d="M${x + 40} ${y + h - 40} L${x + w - 40} ${y + 60}" stroke="#1bc7b1" stroke-width="5" stroke-linecap="round"/><path d="M${x + w - 58} ${y + 58} L${x + w - 38} ${y + 58} L${x + w - 40} ${y + 78}" stroke="#1bc7b1" stroke-width="5" fill="none" stroke-linecap="round" stroke-linejoin="round"/>`
}
const slides = [
  slide(880, 170, 370, 150, 'Q3 launch plan', picture),
  slide(880, 340, 370, 150, 'Growth is rising', chart),
  slide(880, 510, 370, 130, 'What we ship next', (x, y, w) =>
    `<rect x="${x + 22}" y="${y + 52}" width="${w * 0.26}" height="56" rx="6" fill="#ffb13b"/><rect x="${x + 36 + w * 0.26}" y="${y + 52}" width="${w * 0.26}" height="56" rx="6" fill="#1bc7b1"/><rect x="${x + 50 + w * 0.52}" y="${y + 52}" width="${w * 0.26}" height="56" rx="6" fill="#2f80ed"/>`),
].join('\n')

const svg = `<svg xmlns="http://www.w3.org/2000/svg" width="1376" height="768" viewBox="0 0 1376 768">
<defs>
  <radialGradient id="bg" cx="50%" cy="45%" r="75%">
    <stop offset="0" stop-color="#16294a"/>
    <stop offset="0.6" stop-color="#0b1630"/>
    <stop offset="1" stop-color="#060c1c"/>
  </radialGradient>
  <linearGradient id="arrow" x1="560" y1="0" x2="840" y2="0" gradientUnits="userSpaceOnUse">
    <stop offset="0" stop-color="#b7f34b"/>
    <stop offset="1" stop-color="#1bc7b1"/>
  </linearGradient>
  <filter id="glow" x="-30%" y="-30%" width="160%" height="160%">
    <feGaussianBlur stdDeviation="10"/>
  </filter>
  <filter id="soft" x="-20%" y="-20%" width="140%" height="140%">
    <feGaussianBlur stdDeviation="16"/>
  </filter>
  <filter id="brush">
    <feTurbulence type="fractalNoise" baseFrequency="0.06" numOctaves="2" seed="4"/>
    <feDisplacementMap in="SourceGraphic" scale="7"/>
  </filter>
</defs>
<rect width="1376" height="768" fill="url(#bg)"/>
<g opacity="0.08" stroke="#8fb3ff">
  ${Array.from({ length: 16 }, (_, i) => `<path d="M${i * 92} 0V768"/>`).join('')}
  ${Array.from({ length: 9 }, (_, i) => `<path d="M0 ${i * 92}H1376"/>`).join('')}
</g>
${tablet(100, 120, 464, 560, -4, draftPage)}
<g filter="url(#brush)" transform="rotate(-7 320 690)">
  <text x="120" y="712" font-family="DejaVu Sans" font-weight="bold" font-size="60" fill="#d93a3a" opacity="0.92">ROUGH DRAFT</text>
</g>
${tablet(856, 140, 418, 530, 3, slides)}
<path d="M600 470 C640 300 760 280 810 360" stroke="url(#arrow)" stroke-width="26" fill="none" stroke-linecap="round" filter="url(#glow)" opacity="0.8"/>
<path d="M600 470 C640 300 760 280 810 360" stroke="url(#arrow)" stroke-width="10" fill="none" stroke-linecap="round"/>
<path d="M786 350 L816 372 L826 334" stroke="#1bc7b1" stroke-width="10" fill="none" stroke-linecap="round" stroke-linejoin="round"/>
<g transform="translate(664 510)">
  <rect x="-10" y="-10" width="76" height="76" rx="18" fill="#b7f34b" opacity="0.25" filter="url(#glow)"/>
  <rect width="56" height="56" rx="12" fill="#101417"/>
  <path d="M14 14H31L37.5 20.5V42H14Z" fill="#F7FAEF"/>
  <rect x="25" y="23.5" width="18" height="13.5" rx="3" fill="#2F80ED"/>
  <path d="M29 30.5L33 34L40 27" stroke="#B7F34B" stroke-width="3" fill="none" stroke-linecap="round" stroke-linejoin="round"/>
  <circle cx="42.5" cy="15" r="3.5" fill="#FFB13B"/>
</g>
<text x="692" y="606" text-anchor="middle" font-family="DejaVu Sans" font-weight="bold" font-size="26" fill="#f7faef">PeltoVarine</text>
</svg>
`
writeFileSync(new URL('./desktop-preview.svg', import.meta.url), svg)
