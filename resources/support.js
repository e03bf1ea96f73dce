// The page's template runtime. A page is one document holding its template
// inside an <x-dc> element and its logic, a class named Component that extends
// DCLogic, in a <script type="text/x-dc" data-dc-script> element. This runtime
// loads React, turns the template into React elements against the logic's
// render values and mounts the result in place of the template.
//
// Template language: {{ expression }} bindings in text and attribute values;
// <helmet> (style sheets for the document head), <sc-if value>, <sc-for list
// as>; "class", "style", "ref", "on..." and "style-hover" attributes. Bound
// values always render as text, never as markup.
(function () {
  'use strict';

  var LIBRARIES = {
    react: {
      url: 'https://unpkg.com/react@18.3.1/umd/react.production.min.js',
      integrity: 'sha384-DGyLxAyjq0f9SPpVevD6IgztCFlnMF6oW/XQGmfe+IsZ8TqEiDrcHkMLKI6fiB/Z'
    },
    reactDom: {
      url: 'https://unpkg.com/react-dom@18.3.1/umd/react-dom.production.min.js',
      integrity: 'sha384-gTGxhz21lVGYNMcdJOyq01Edg0jhn/c22nsx0kyqP0TxaV5WVdsSH1fSDUf5YJj1'
    },
    babel: {
      url: 'https://unpkg.com/@babel/standalone@7.29.0/babel.min.js',
      integrity: 'sha384-m08KidiNqLdpJqLq95G/LEi8Qvjl/xUYll3QILypMoQ65QorJ9Lvtp2RXYGBFj1y'
    }
  };

  // The raw template must never show, not even for a frame.
  var hideStyle = document.createElement('style');
  hideStyle.textContent = 'x-dc{display:none!important}';
  (document.head || document.documentElement).appendChild(hideStyle);

  //----------------------------------------------------------------------------
  // Logic base class.

  function DCLogic(props) {
    this.props = props || {};
    this.state = {};
  }
  DCLogic.prototype.setState = function (update, callback) {
    var next = typeof update === 'function' ? update(this.state, this.props) : update;
    if (next != null && typeof next === 'object')
      this.state = Object.assign({}, this.state, next);
    this.__rerender(callback);
  };
  DCLogic.prototype.forceUpdate = function (callback) {
    this.__rerender(callback);
  };
  DCLogic.prototype.__rerender = function (callback) {
    if (this.__host)
      this.__host.setState(function (s) { return { tick: s.tick + 1 }; }, callback);
    else if (typeof callback === 'function')
      callback();
  };
  DCLogic.prototype.componentDidMount = function () {};
  DCLogic.prototype.componentDidUpdate = function () {};
  DCLogic.prototype.componentWillUnmount = function () {};
  // The flat object the template is rendered against: the props, then the
  // logic's fields and methods (bound), then the state.
  DCLogic.prototype.renderVals = function () {
    var vals = Object.assign({}, this.props);
    var self = this;
    var seen = {};
    for (var proto = Object.getPrototypeOf(this); proto && proto !== DCLogic.prototype && proto !== Object.prototype;
         proto = Object.getPrototypeOf(proto)) {
      Object.getOwnPropertyNames(proto).forEach(function (name) {
        if (name === 'constructor' || seen[name])
          return;
        seen[name] = true;
        var value = proto[name];
        if (typeof value === 'function')
          vals[name] = value.bind(self);
      });
    }
    Object.keys(this).forEach(function (name) {
      if (name !== 'props' && name !== 'state' && name.indexOf('__') !== 0)
        vals[name] = self[name];
    });
    return Object.assign(vals, this.state);
  };
  window.DCLogic = DCLogic;

  //----------------------------------------------------------------------------
  // Binding expressions: paths, literals, "!", one comparison, parentheses.

  function tokenize(text) {
    var tokens = [];
    var i = 0;
    while (i < text.length) {
      var c = text[i];
      if (/\s/.test(c)) { ++i; continue; }
      var op = /^(===|!==|==|!=)/.exec(text.slice(i));
      if (op) { tokens.push({ op: op[1] }); i += op[1].length; continue; }
      if ('![]().'.indexOf(c) >= 0) { tokens.push({ op: c }); ++i; continue; }
      if (c === '"' || c === "'") {
        var j = i + 1, s = '';
        while (j < text.length && text[j] !== c) {
          if (text[j] === '\\' && j + 1 < text.length) ++j;
          s += text[j++];
        }
        tokens.push({ str: s }); i = j + 1; continue;
      }
      var num = /^-?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?/.exec(text.slice(i));
      if (num) { tokens.push({ num: Number(num[0]) }); i += num[0].length; continue; }
      var name = /^[A-Za-z_$][\w$]*/.exec(text.slice(i));
      if (name) { tokens.push({ name: name[0] }); i += name[0].length; continue; }
      throw new Error('unexpected "' + c + '" in {{' + text + '}}');
    }
    return tokens;
  }

  var LITERALS = { 'true': true, 'false': false, 'null': null, 'undefined': undefined };

  function compile(text) {
    var tokens = tokenize(text), pos = 0;
    function peek(op) { return tokens[pos] && tokens[pos].op === op; }
    function expect(op) {
      if (!peek(op)) throw new Error('expected "' + op + '" in {{' + text + '}}');
      ++pos;
    }
    function primary() {
      var t = tokens[pos++];
      if (!t) throw new Error('incomplete {{' + text + '}}');
      if (t.op === '!') { var inner = primary(); return function (v) { return !inner(v); }; }
      if (t.op === '(') { var e = comparison(); expect(')'); return postfix(e); }
      if ('str' in t) return function () { return t.str; };
      if ('num' in t) return function () { return t.num; };
      if (t.name !== undefined) {
        if (Object.prototype.hasOwnProperty.call(LITERALS, t.name)) { var lit = LITERALS[t.name]; return function () { return lit; }; }
        var key = t.name;
        return postfix(function (v) { return lookup(v, key); });
      }
      throw new Error('unexpected token in {{' + text + '}}');
    }
    function postfix(base) {
      for (;;) {
        if (peek('.')) {
          ++pos;
          var t = tokens[pos++];
          if (!t || t.name === undefined) throw new Error('expected a name in {{' + text + '}}');
          base = (function (b, key) { return function (v) { return lookup(b(v), key); }; })(base, t.name);
        } else if (peek('[')) {
          ++pos;
          var index = comparison();
          expect(']');
          base = (function (b, ix) { return function (v) { return lookup(b(v), ix(v)); }; })(base, index);
        } else {
          return base;
        }
      }
    }
    function comparison() {
      var left = primary();
      var t = tokens[pos];
      if (t && ['===', '!==', '==', '!='].indexOf(t.op) >= 0) {
        ++pos;
        var right = primary(), op = t.op;
        return function (v) {
          var a = left(v), b = right(v);
          switch (op) {
            case '===': return a === b;
            case '!==': return a !== b;
            case '==': return a == b; // eslint-disable-line eqeqeq
            default: return a != b; // eslint-disable-line eqeqeq
          }
        };
      }
      return left;
    }
    var result = comparison();
    if (pos !== tokens.length) throw new Error('unexpected text in {{' + text + '}}');
    return result;
  }

  // Own properties only: a template path never reaches Object.prototype.
  function lookup(object, key) {
    if (object == null) return undefined;
    var k = String(key);
    if (typeof object !== 'object' && typeof object !== 'function') return undefined;
    return Object.prototype.hasOwnProperty.call(object, k) || (k in Object(object) && !(k in Object.prototype))
      ? object[k] : undefined;
  }

  var compiled = {};
  function evaluate(expression, vals) {
    var fn = compiled[expression] || (compiled[expression] = compile(expression));
    return fn(vals);
  }

  // Text with bindings: a list of literal strings and expressions, split once
  // per distinct text of the template.
  var BINDING = /\{\{([\s\S]*?)\}\}/g;
  var split = new Map();
  function parts(text) {
    var known = split.get(text);
    if (known) return known;
    var result = [], last = 0, m;
    BINDING.lastIndex = 0;
    while ((m = BINDING.exec(text)) !== null) {
      if (m.index > last) result.push(text.slice(last, m.index));
      result.push({ expr: m[1].trim() });
      last = m.index + m[0].length;
    }
    if (last < text.length) result.push(text.slice(last));
    split.set(text, result);
    return result;
  }

  function textOf(value) {
    return value === undefined || value === null || typeof value === 'boolean' ? '' : String(value);
  }

  // An attribute: one whole binding gives the value itself, mixed text concatenates.
  function attributeValue(text, vals) {
    var p = parts(text);
    if (p.length === 1 && typeof p[0] === 'object') return evaluate(p[0].expr, vals);
    return p.map(function (x) {
      if (typeof x === 'string') return x;
      var value = evaluate(x.expr, vals);
      return value === undefined ? '' : String(value);
    }).join('');
  }

  //----------------------------------------------------------------------------
  // Template to React elements.

  var EVENT_NAMES = {};
  ['Click', 'DoubleClick', 'Change', 'Input', 'Submit', 'KeyDown', 'KeyUp', 'KeyPress', 'Focus', 'Blur',
   'MouseDown', 'MouseUp', 'MouseMove', 'MouseEnter', 'MouseLeave', 'MouseOver', 'MouseOut', 'Wheel',
   'PointerDown', 'PointerUp', 'PointerMove', 'PointerCancel', 'PointerEnter', 'PointerLeave',
   'TouchStart', 'TouchMove', 'TouchEnd', 'TouchCancel', 'ContextMenu', 'Scroll', 'Load', 'Error',
   'DragStart', 'DragEnd', 'DragOver', 'Drop'].forEach(function (name) { EVENT_NAMES['on' + name.toLowerCase()] = 'on' + name; });
  EVENT_NAMES.ondblclick = 'onDoubleClick';

  var ATTRIBUTE_NAMES = { 'class': 'className', 'for': 'htmlFor', tabindex: 'tabIndex', readonly: 'readOnly',
                          maxlength: 'maxLength', autocomplete: 'autoComplete', autofocus: 'autoFocus',
                          spellcheck: 'spellCheck', colspan: 'colSpan', rowspan: 'rowSpan' };

  function styleObject(text) {
    var style = {};
    String(text).split(';').forEach(function (declaration) {
      var colon = declaration.indexOf(':');
      if (colon < 0) return;
      var name = declaration.slice(0, colon).trim(), value = declaration.slice(colon + 1).trim();
      if (!name) return;
      if (name.indexOf('--') !== 0)
        name = name.replace(/^-ms-/, 'ms-').replace(/-([a-z])/g, function (_, c) { return c.toUpperCase(); });
      style[name] = value;
    });
    return style;
  }

  var hoverClasses = {}, hoverCount = 0, hoverSheet = null;
  function hoverClass(declarations) {
    if (hoverClasses[declarations]) return hoverClasses[declarations];
    var name = 'dc-hover-' + (++hoverCount);
    if (!hoverSheet) {
      hoverSheet = document.createElement('style');
      document.head.appendChild(hoverSheet);
    }
    var important = String(declarations).split(';').filter(function (d) { return d.trim(); })
      .map(function (d) { return d.replace(/!important/g, '').trim() + ' !important'; }).join(';');
    hoverSheet.appendChild(document.createTextNode('.' + name + ':hover{' + important + '}'));
    hoverClasses[declarations] = name;
    return name;
  }

  var helmetDone = false;
  function applyHelmet(element) {
    if (helmetDone) return;
    helmetDone = true;
    Array.prototype.forEach.call(element.querySelectorAll('style, link'), function (node) {
      document.head.appendChild(node.cloneNode(true));
    });
  }

  function renderChildren(nodes, vals, React) {
    var out = [];
    for (var i = 0; i < nodes.length; ++i) {
      var r = renderNode(nodes[i], vals, React, i);
      if (r === null || r === undefined) continue;
      if (Array.isArray(r)) out.push.apply(out, r); else out.push(r);
    }
    return out;
  }

  function renderNode(node, vals, React, key) {
    if (node.nodeType === 3) {
      var p = parts(node.nodeValue);
      if (p.length === 1 && typeof p[0] === 'string') return p[0];
      return p.map(function (x) { return typeof x === 'string' ? x : textOf(evaluate(x.expr, vals)); }).join('');
    }
    if (node.nodeType !== 1) return null;

    var tag = node.localName;
    if (tag === 'helmet') { applyHelmet(node); return null; }
    if (tag === 'script' || tag === 'template') return null;
    var children = node.localName === 'template' ? [] : Array.prototype.slice.call(node.childNodes);

    if (tag === 'sc-if') {
      if (!attributeValue(node.getAttribute('value') || '', vals)) return null;
      return React.createElement(React.Fragment, { key: key }, renderChildren(children, vals, React));
    }
    if (tag === 'sc-for') {
      var list = attributeValue(node.getAttribute('list') || '', vals);
      var as = node.getAttribute('as') || 'item';
      if (!Array.isArray(list)) return null;
      return list.map(function (item, index) {
        // The item over the outer values without copying them for every item.
        var scope = Object.create(vals);
        scope[as] = item;
        return React.createElement(React.Fragment, { key: key + ':' + index }, renderChildren(children, scope, React));
      });
    }

    var props = { key: key };
    var hasValue = false;
    Array.prototype.forEach.call(node.attributes, function (attribute) {
      var name = attribute.name, raw = attribute.value;
      if (name === 'hint-placeholder-val' || name === 'hint-placeholder-count') return;
      var value = attributeValue(raw, vals);
      if (name === 'style') { props.style = typeof value === 'object' && value !== null ? value : styleObject(value); return; }
      if (name === 'style-hover') { props.className = ((props.className || '') + ' ' + hoverClass(value)).trim(); return; }
      if (name === 'ref') { props.ref = value; return; }
      if (name === 'class') { props.className = ((value === undefined ? '' : String(value)) + ' ' + (props.className || '')).trim(); return; }
      if (name === 'value') { hasValue = true; props.value = value === undefined || value === null ? '' : value; return; }
      if (EVENT_NAMES[name]) { props[EVENT_NAMES[name]] = value; return; }
      if (name.indexOf('on') === 0 && typeof value === 'function') { props['on' + name.charAt(2).toUpperCase() + name.slice(3)] = value; return; }
      props[ATTRIBUTE_NAMES[name] || name] = value === undefined ? '' : value;
    });
    if (!hasValue && (tag === 'input' || tag === 'textarea') && node.hasAttribute('value')) props.value = '';

    var kids = renderChildren(children, vals, React);
    return React.createElement.apply(React, [tag, props].concat(kids.length ? kids : []));
  }

  //----------------------------------------------------------------------------
  // Libraries and start-up.

  function libraryAddress(library) {
    var table = window.__resources;
    if (table && Object.prototype.hasOwnProperty.call(table, library.url))
      return { src: table[library.url], local: true };
    return { src: library.url, local: false };
  }

  function loadScript(library) {
    return new Promise(function (resolve, reject) {
      var where = libraryAddress(library);
      var script = document.createElement('script');
      script.src = where.src;
      script.async = false;
      if (!where.local) {
        script.integrity = library.integrity;
        script.crossOrigin = 'anonymous';
      }
      script.onload = function () { resolve(); };
      script.onerror = function () { reject(new Error('could not load ' + where.src)); };
      (document.head || document.documentElement).appendChild(script);
    });
  }

  function loadReact() {
    if (window.React && window.ReactDOM) return Promise.resolve();
    // Both are queued at once without async: they run in this order.
    return Promise.all([loadScript(LIBRARIES.react), loadScript(LIBRARIES.reactDom)]);
  }

  // JSX modules (<script type="text/jsx" data-dc-module name="...">) are
  // compiled with Babel, loaded only when a page has one.
  function loadModules(root, React) {
    var modules = root.querySelectorAll('script[type="text/jsx"][data-dc-module]');
    if (!modules.length) return Promise.resolve({});
    var ready = window.Babel ? Promise.resolve() : loadScript(LIBRARIES.babel);
    return ready.then(function () {
      var exported = {};
      Array.prototype.forEach.call(modules, function (module) {
        var code = window.Babel.transform(module.textContent, { presets: ['react'] }).code;
        exported[module.getAttribute('name') || 'module'] = new Function('React', code)(React);
      });
      return exported;
    });
  }

  function errorBox(React, title, error) {
    return React.createElement('div', {
      style: { position: 'fixed', left: 16, top: 16, right: 16, padding: 12, background: '#3a1010', color: '#ffd7d7',
               font: '12px monospace', whiteSpace: 'pre-wrap', zIndex: 99999, border: '1px solid #a33' }
    }, title + (error ? '\n' + String(error && error.stack || error) : ''));
  }

  function boot() {
    var root = document.querySelector('x-dc');
    if (!root) return;
    var React = window.React, ReactDOM = window.ReactDOM;
    var scriptEl = document.querySelector('script[type="text/x-dc"][data-dc-script]');
    var logicText = scriptEl ? scriptEl.textContent : '';
    var documentName = (location.pathname.split('/').pop() || 'Vantorel.dc.html');

    var template = document.createElement('template');
    template.innerHTML = root.innerHTML;
    var nodes = Array.prototype.slice.call(template.content.childNodes);

    return loadModules(template.content, React).then(function (modules) {
      var Logic = null, logicError = null;
      try {
        Logic = new Function('DCLogic', 'React',
          logicText + '\n;return typeof Component === "function" ? Component : null;')(DCLogic, React);
      } catch (e) {
        logicError = e;
      }

      var Host = function (props) {
        React.Component.call(this, props);
        this.state = { tick: 0 };
        if (Logic) {
          this.logic = new Logic(Object.assign({}, modules, props));
          this.logic.__host = this;
        }
      };
      Host.prototype = Object.create(React.Component.prototype);
      Host.prototype.constructor = Host;
      Host.prototype.componentDidMount = function () { if (this.logic) this.logic.componentDidMount(); };
      Host.prototype.componentDidUpdate = function () { if (this.logic) this.logic.componentDidUpdate(); };
      Host.prototype.componentWillUnmount = function () {
        if (this.logic) { this.logic.componentWillUnmount(); this.logic.__host = null; }
      };
      Host.prototype.render = function () {
        var children;
        try {
          var vals = this.logic ? this.logic.renderVals() : Object.assign({}, modules, this.props);
          children = renderChildren(nodes, vals, React);
        } catch (e) {
          console.error('[dc] render failed:', e);
          children = [errorBox(React, 'Rendering ' + documentName + ' failed', e)];
        }
        if (!Logic)
          children.push(errorBox(React, documentName + ': its logic script must define `class Component extends DCLogic`', logicError));
        return React.createElement('div', { className: 'sc-host' }, children);
      };

      var mount = document.createElement('div');
      mount.id = 'dc-root';
      root.parentNode.replaceChild(mount, root);
      var style = document.createElement('style');
      style.textContent = 'html,body{height:100%;margin:0}#dc-root,#dc-root>.sc-host{height:100%}';
      document.head.appendChild(style);
      ReactDOM.createRoot(mount).render(React.createElement(Host, {}));
    });
  }

  var parsed = new Promise(function (resolve) {
    if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', resolve, { once: true });
    else resolve();
  });

  Promise.all([loadReact(), parsed]).then(boot).catch(function (error) {
    console.error('[dc] failed to load React or boot:', error);
  });
})();
