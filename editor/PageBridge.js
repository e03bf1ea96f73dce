// Injected at document start into every page of the editor's web view, before
// the page's own scripts: the library table, the page-to-editor calls, the
// ready handshake and the error reporting.
(function () {
  'use strict';

  var resources = window.__resources || {};
  window.__resources = resources;
  resources['https://unpkg.com/react@18.3.1/umd/react.production.min.js'] = '/vendor/react.production.min.js';
  resources['https://unpkg.com/react-dom@18.3.1/umd/react-dom.production.min.js'] = '/vendor/react-dom.production.min.js';
  resources['https://unpkg.com/@babel/standalone@7.29.0/babel.min.js'] = '/vendor/babel.min.js';

  function emit(name, payload) {
    window.__JUCE__.backend.emitEvent(name, payload);
  }

  function reportJsError(message, source, line) {
    try {
      emit('uiJsError', {
        message: String(message),
        source: source == null ? '' : String(source),
        line: line == null ? 0 : line
      });
    } catch (e) {
      // Nowhere left to report to.
    }
  }

  window.onParamChange = function (path, value) {
    try {
      emit('uiParamChange', { path: path, value: value });
    } catch (e) {
      console.error('Vantorel native bridge failed:', e);
    }
  };

  window.onPresetAction = function (action, payload) {
    try {
      emit('uiPresetAction', { action: action, payload: payload == null ? {} : payload });
    } catch (e) {
      console.error('Vantorel preset bridge failed:', e);
    }
  };

  // "uiReady" goes out once per document, as soon as the page's API exists.
  var signalled = false;
  var timer = null;
  function trySignalUiReady() {
    if (signalled || typeof window.setParam !== 'function')
      return;
    signalled = true;
    try {
      emit('uiReady', {});
    } catch (e) {
      // The editor simply never hears of this page.
    }
  }
  window.uiReady = trySignalUiReady;
  timer = setInterval(function () {
    trySignalUiReady();
    if (signalled)
      clearInterval(timer);
  }, 50);
  trySignalUiReady();

  // Capture phase: failed loads of scripts, images and style sheets do not bubble.
  window.addEventListener('error', function (event) {
    var target = event.target;
    var address = target && target !== window ? (target.src || target.href) : null;
    var message;
    if (target && target !== window && target.nodeType === 1 && address)
      message = 'Failed to load resource: ' + address;
    else
      message = (event.error && event.error.message) || event.message || 'unknown error';
    var source = event.filename || (target && target.tagName) || '';
    reportJsError(message, source, event.lineno);
  }, true);

  window.addEventListener('unhandledrejection', function (event) {
    reportJsError('Unhandled promise rejection: ' + String(event.reason), '', 0);
  });
})();
