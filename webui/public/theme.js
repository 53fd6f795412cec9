// Runs before the first paint (a blocking script in the page's head): the theme chosen last time,
// so the window never flashes the other one. The application keeps it current afterwards.
(function () {
  var choice = 'system';
  try {
    choice = localStorage.getItem('notes:theme') || 'system';
  } catch (e) {}
  var dark = choice === 'dark' || (choice !== 'light' && window.matchMedia && matchMedia('(prefers-color-scheme: dark)').matches);
  document.documentElement.dataset.theme = dark ? 'dark' : 'light';
})();
