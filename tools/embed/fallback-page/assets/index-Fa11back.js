// Stand-in for the page's script in builds without the web toolchain.
const app = document.querySelector('#app');
app.innerHTML = '<img src="/brand-mark.svg" alt="PeltoVarine"><p>PeltoVarine</p>';
