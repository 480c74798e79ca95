// Kestrel's report page. Everything is drawn from the JSON block #kestrel-data: {"kind": "report", "files":
// [record, ...]} or {"kind": "diff", "files": [a, b], "diff": {...}}. Every field of a record is optional (a
// record without verdicts, a file that failed), so a missing one leaves its part out and never throws.
// Errors and blocked fetches are written to the root element as data-kestrel-error, so that tests and
// readers see them; data-kestrel-ready is set once everything is drawn.
'use strict';

(function () {
    const root = document.documentElement;

    function showError(text) {
        let box = document.getElementById('kestrel-error');
        if (!box && document.body) {
            box = document.createElement('pre');
            box.id = 'kestrel-error';
            document.body.insertBefore(box, document.body.firstChild);
        }
        if (box) {
            box.textContent += 'This report hit an error: ' + text + '\n';
        }
    }
    function fail(message) {
        const text = String(message);
        root.setAttribute('data-kestrel-error', (root.getAttribute('data-kestrel-error') || '') + text + '\n');
        showError(text);
    }
    window.addEventListener('error', (e) => fail(e.message || 'script error'));
    window.addEventListener('unhandledrejection', (e) => fail(e.reason));
    // The page's policy forbids every fetch; an attempt would mean the report is not self-contained. The
    // head's listener records attempts made before this script ran and hands later ones to fail.
    (root.getAttribute('data-kestrel-error') || '').split('\n').filter((line) => line).forEach(showError);
    window.kestrelFail = fail;

    // Okabe and Ito's palette, told apart with every common colour-vision deficiency; each verdict also
    // reads as a word in the table, the tooltips and the legend.
    const VERDICTS = {
        empty: {color: '#BBBBBB', meaning: 'no bytes to judge'},
        padding: {color: '#777777', meaning: 'filler: runs of one byte value'},
        text: {color: '#F0E442', meaning: 'printable text'},
        code: {color: '#0072B2', meaning: 'machine code'},
        data: {color: '#56B4E9', meaning: 'tables and other structured data'},
        encoded: {color: '#009E73', meaning: 'a text encoding of binary data'},
        compressed: {color: '#E69F00', meaning: 'compressed'},
        random: {color: '#D55E00', meaning: 'indistinguishable from random: encrypted or packed'},
    };
    const OTHER_VERDICT = {color: '#CC79A7', meaning: 'a verdict this page does not know'};
    const COLORS = {
        mean: '#000000',
        band: 'rgba(86, 180, 233, 0.45)',
        bandEdge: 'rgba(0, 114, 178, 0.7)',
        expected: '#CC79A7',
        boundary: 'rgba(0, 0, 0, 0.5)',
        a: '#0072B2',
        aBand: 'rgba(0, 114, 178, 0.18)',
        b: '#D55E00',
        bBand: 'rgba(213, 94, 0, 0.18)',
        unexpected: '#D55E00',
        expectedFinding: '#999999',
    };
    // Cividis-like stops for entropy 0 to 8, for regions without a verdict: dark blue to yellow, readable
    // with any colour vision and in grey.
    const ENTROPY_STOPS = [[0, [0, 32, 77]], [2, [49, 68, 107]], [4, [102, 105, 112]], [6, [149, 143, 120]],
        [7, [203, 186, 105]], [8, [255, 234, 70]]];
    const MIN_REGION_PX = 5;
    const MAX_SUBLANES = 4;  // lanes a kind may take so that no region covers another
    const TABLE_ROWS = 500;  // rows drawn at first; the rest on request
    const LANE_PX = 18;  // a lane's height, and a region's place in it (as the styles set them)
    const REGION_TOP_PX = 2;
    const REGION_HEIGHT_PX = 14;
    const Y_AXIS_PX = 56;
    const CHART_HEIGHT = 280;

    // Small helpers over optional data.
    const isNum = (v) => typeof v === 'number' && isFinite(v);
    const isStr = (v) => typeof v === 'string';
    const arr = (v) => (Array.isArray(v) ? v : []);
    const obj = (v) => (v && typeof v === 'object' && !Array.isArray(v) ? v : {});
    const hex = (n) => (isNum(n) ? '0x' + Math.round(n).toString(16).toUpperCase() : '');
    const fixed = (n, digits) => (isNum(n) ? n.toFixed(digits) : '');
    const signed = (n, digits) => (isNum(n) ? (n > 0 ? '+' : '') + n.toFixed(digits) : '');
    function human(n) {
        if (!isNum(n)) return '';
        const units = ['bytes', 'KiB', 'MiB', 'GiB', 'TiB'];
        let v = n;
        let u = 0;
        while (Math.abs(v) >= 1024 && u < units.length - 1) {
            v /= 1024;
            u++;
        }
        return u === 0 ? n + ' bytes' : v.toFixed(v < 10 ? 2 : 1) + ' ' + units[u] + ' (' + n + ' bytes)';
    }
    function signedBytes(n) {
        return isNum(n) ? (n > 0 ? '+' : '') + n : '';
    }
    // A change in size as the record spells it exactly: past 2^53 bytes a number here would be rounded.
    function sizeChange(e) {
        return isStr(e.size_change_text) && /^[+-]?[0-9]+$/.test(e.size_change_text) ? e.size_change_text :
            signedBytes(e.size_change);
    }
    function el(tag, attrs, children) {
        const node = document.createElement(tag);
        for (const [key, value] of Object.entries(attrs || {})) {
            if (value === undefined || value === null || value === false) continue;
            if (key === 'text') node.textContent = value;
            else if (key === 'style') Object.assign(node.style, value);
            else if (key.startsWith('on')) node.addEventListener(key.slice(2), value);
            else node.setAttribute(key, value === true ? '' : String(value));
        }
        for (const child of arr(children)) {
            if (child !== null && child !== undefined) node.append(child);
        }
        return node;
    }
    function verdictStyle(name) {
        return Object.prototype.hasOwnProperty.call(VERDICTS, name) ? VERDICTS[name] : OTHER_VERDICT;
    }
    function entropyColor(h) {
        const x = Math.min(8, Math.max(0, isNum(h) ? h : 0));
        for (let i = 1; i < ENTROPY_STOPS.length; i++) {
            const [x1, c1] = ENTROPY_STOPS[i];
            const [x0, c0] = ENTROPY_STOPS[i - 1];
            if (x <= x1) {
                const t = (x - x0) / (x1 - x0);
                return 'rgb(' + c0.map((c, k) => Math.round(c + (c1[k] - c) * t)).join(',') + ')';
            }
        }
        return 'rgb(255,234,70)';
    }
    // fn's value, computed at the first call.
    function once(fn) {
        let value;
        let done = false;
        return () => {
            if (!done) {
                value = fn();
                done = true;
            }
            return value;
        };
    }
    function swatch(color, extraClass) {
        return el('span', {class: 'swatch ' + (extraClass || ''), style: {background: color}});
    }

    // A file's regions: its own (a fat file's header and the gaps between its slices), then each slice's,
    // each with the number of the slice it belongs to (-1 for the file's own).
    function regionsOf(record) {
        const regions = [];
        const add = (list, s) => {
            for (const r of arr(list)) {
                const region = obj(r);
                if (isNum(region.offset) && isNum(region.size)) regions.push({region, s});
            }
        };
        add(record.regions, -1);
        arr(record.slices).forEach((slice, s) => add(obj(slice).regions, s));
        return regions;
    }
    // The detected segments: the file's own list when it has one, else every region's, without repeats.
    function segmentsOf(record) {
        const seen = new Set();
        const segments = [];
        const lists = Array.isArray(record.segments) ? [record.segments] :
            regionsOf(record).map((r) => arr(r.region.segments));
        for (const list of lists) {
            for (const s of arr(list)) {
                const seg = obj(s);
                if (!isNum(seg.start) || !isNum(seg.end)) continue;
                const key = seg.start + ':' + seg.end + ':' + seg.verdict;
                if (seen.has(key)) continue;
                seen.add(key);
                segments.push(seg);
            }
        }
        return segments;
    }
    function hasVerdicts(regions) {
        return regions.some((r) => isStr(r.region.verdict));
    }
    function regionLabel(r) {
        const region = r.region;
        const parts = [(region.name ? region.name + ' (' + (region.kind || 'region') + ')' : region.kind || 'region'),
            'offset ' + hex(region.offset) + ', ' + human(region.size)];
        if (isNum(region.address)) parts.push('address ' + hex(region.address) +
            (isNum(region.vsize) ? ', ' + region.vsize + ' bytes in memory' : ''));
        if (isNum(region.entropy)) parts.push('entropy ' + fixed(region.entropy, 3) + ' bits per byte');
        if (isStr(region.verdict)) parts.push('verdict: ' + region.verdict);
        if (region.truncated) parts.push('cut at the end of the file');
        return parts.join('\n');
    }
    function regionColor(region, verdicts) {
        return verdicts ? (isStr(region.verdict) ? verdictStyle(region.verdict).color : '#FFFFFF') :
            entropyColor(region.entropy);
    }

    // The facts of a file: its size, entropy and verdict, and each slice's format.
    function factsOf(record, heading) {
        const rows = [];
        const add = (name, value) => {
            if (value !== '' && value !== undefined && value !== null) {
                rows.push(el('dt', {text: name}), el('dd', {}, [value]));
            }
        };
        add('status', isStr(record.status) ? record.status : '');
        add('size', human(record.size));
        add('entropy', isNum(record.entropy) ? fixed(record.entropy, 4) + ' bits per byte' : '');
        if (isStr(record.verdict)) {
            add('verdict', el('div', {}, [el('div', {}, [swatch(verdictStyle(record.verdict).color),
                ' ' + record.verdict]), ...arr(record.reasons).map((reason) => el('div', {class: 'reason',
                text: String(reason)}))]));
        }
        arr(record.slices).forEach((s, i) => {
            const slice = obj(s);
            const what = [slice.format, slice.machine, slice.endian].filter(isStr).join(', ');
            const where = arr(record.slices).length > 1 ?
                ' at ' + hex(slice.offset) + ', ' + human(slice.size) : '';
            add(arr(record.slices).length > 1 ? 'slice ' + (i + 1) : 'format', what + where);
        });
        for (const w of arr(record.warnings)) add('warning', String(isStr(w) ? w : JSON.stringify(w)));
        if (isStr(record.error)) add('error', record.error);
        return el('div', {class: 'facts'}, [heading, el('dl', {}, rows)]);
    }

    // The region map: one lane per kind (and per slice when there are several), each region to scale in
    // file offsets and never narrower than MIN_REGION_PX, so a one-byte region still shows; a region that
    // would cover another at that width moves along a little, or to a lane of its own, up to MAX_SUBLANES a
    // kind. Drawn again
    // only when the geometry changes; one listener serves every region, whose label is made when hovered.
    // Each region's box is written to data-rect, in page pixels, for whoever checks the drawing.
    function drawMap(container, lanesIn, axisSize, geometry, onPick) {
        const key = geometry.left + ':' + geometry.width + ':' + axisSize;
        if (container.kestrelKey === key) return container.querySelector('.viewport');
        container.kestrelKey = key;
        container.replaceChildren();
        container.style.marginLeft = geometry.left + 'px';
        container.style.width = geometry.width + 'px';
        const lanes = [];
        for (const group of lanesIn) {
            const placed = [];  // the right edge of each sub-lane so far
            const rows = [];
            for (const item of group.items.slice().sort((x, y) => x.start - y.start)) {
                const w = Math.max(MIN_REGION_PX, (item.end - item.start) / axisSize * geometry.width);
                let x = Math.min(Math.max(0, item.start / axisSize * geometry.width), geometry.width - w);
                // A small region that touches the one before it is nudged along by at most its least width,
                // rather than sent to a lane of its own: adjacent headers stay in one row.
                let lane = placed.findIndex((right) => right <= x + MIN_REGION_PX && right + w <= geometry.width);
                if (lane >= 0) x = Math.max(x, placed[lane]);
                if (lane < 0 && placed.length < MAX_SUBLANES) {
                    lane = placed.length;
                    placed.push(0);
                    rows.push([]);
                } else if (lane < 0) {
                    // Too many to keep apart at this width: over the lane that frees up first.
                    lane = placed.indexOf(Math.min(...placed));
                }
                placed[lane] = x + w;
                rows[lane].push({item, x, w});
            }
            rows.forEach((row, k) => lanes.push({label: k === 0 ? group.label : '', row}));
        }
        const items = [];
        const boxes = [];
        lanes.forEach((lane, index) => {
            const laneNode = el('div', {class: 'lane'}, [el('span', {class: 'lane-label', text: lane.label,
                style: {left: -geometry.left + 'px', width: geometry.left - 6 + 'px'}})]);
            for (const {item, x, w} of lane.row) {
                const node = document.createElement('div');
                node.className = 'region' + (item.hollow ? ' hollow' : '') + (item.cut ? ' cut' : '');
                node.style.cssText = 'left:' + x + 'px;width:' + w + 'px;background:' + item.color;
                node.dataset.item = items.length;
                for (const [name, value] of item.attrs || []) {
                    if (value !== null && value !== undefined) node.setAttribute(name, value);
                }
                items.push(item);
                boxes.push([node, x, index, w]);
                laneNode.append(node);
            }
            container.append(laneNode);
        });
        const itemOf = (target) => (target.dataset && target.dataset.item !== undefined ?
            items[Number(target.dataset.item)] : null);
        container.onclick = (e) => {
            const item = itemOf(e.target);
            if (item) onPick(item.start, item.end);
        };
        container.onmouseover = (e) => {
            const item = itemOf(e.target);
            if (item && !e.target.title) e.target.title = item.label();
        };
        const view = el('div', {class: 'viewport'});
        container.append(view);
        container.style.height = lanes.length * LANE_PX + 'px';
        // Once the page is laid out: writing attributes in between would lay it out again for every read.
        queueMicrotask(() => {
            const origin = container.getBoundingClientRect();
            for (const [node, x, lane, w] of boxes) {
                node.setAttribute('data-rect', [origin.left + window.scrollX + x, origin.top + window.scrollY +
                    lane * LANE_PX + REGION_TOP_PX, w, REGION_HEIGHT_PX].map(Math.round).join(','));
            }
        });
        return view;
    }
    function mapLanes(record, verdicts, prefix, mapOffset) {
        const groups = new Map();
        const add = (label, item) => {
            if (!groups.has(label)) groups.set(label, {label, items: []});
            groups.get(label).items.push(item);
        };
        const slices = arr(record.slices);
        if (slices.length > 1) {
            slices.forEach((s, i) => {
                const slice = obj(s);
                if (!isNum(slice.offset) || !isNum(slice.size)) return;
                add(prefix + 'slice', {start: mapOffset(slice.offset), end: mapOffset(slice.offset + slice.size),
                    color: '#DDDDDD', label: () => 'slice ' + (i + 1) + ': ' + [slice.format, slice.machine]
                        .filter(isStr).join(', ') + '\noffset ' + hex(slice.offset) + ', ' + human(slice.size)});
            });
        }
        for (const r of regionsOf(record)) {
            const region = r.region;
            add(prefix + (region.kind || 'region'), {
                start: mapOffset(region.offset), end: mapOffset(region.offset + region.size),
                color: regionColor(region, verdicts), label: () => regionLabel(r),
                hollow: region.size === 0, cut: !!region.truncated,
                attrs: [['data-kind', region.kind || ''], ['data-name', region.name || ''],
                    ['data-offset', region.offset], ['data-size', region.size],
                    ['data-verdict', isStr(region.verdict) ? region.verdict : null]],
            });
        }
        return Array.from(groups.values());
    }

    // Axis ticks at powers of two, labelled in hexadecimal as analysts read offsets.
    const POWERS = Array.from({length: 53}, (_, i) => 2 ** i);
    const offsetAxis = {
        incrs: POWERS, space: 90,
        values: (u, splits) => splits.map((v) => hex(v)),
        grid: {stroke: 'rgba(0,0,0,0.07)'}, ticks: {stroke: 'rgba(0,0,0,0.3)'},
    };
    const entropyAxis = {
        label: 'bits per byte', size: Y_AXIS_PX, labelSize: 18, splits: () => [0, 1, 2, 3, 4, 5, 6, 7, 8],
        values: (u, splits) => splits.map(String),
        grid: {stroke: 'rgba(0,0,0,0.07)'}, ticks: {stroke: 'rgba(0,0,0,0.3)'},
    };

    // Zoom and pan of a chart's offset axis, within [0, full]: drag to zoom into a range (uPlot's own), the
    // wheel to zoom about the pointer, shift-drag to pan, double-click to see all; the buttons and keys do
    // the same.
    function zoomable(u, full, minSpan, wrap) {
        const clamp = (min, max) => {
            let span = Math.min(full, Math.max(minSpan, max - min));
            let lo = Math.max(0, Math.min(min, full - span));
            return {min: lo, max: lo + span};
        };
        const view = () => ({min: u.scales.x.min, max: u.scales.x.max});
        const set = (v) => u.setScale('x', clamp(v.min, v.max));
        const zoom = (factor, at) => {
            const v = view();
            const c = isNum(at) ? at : (v.min + v.max) / 2;
            set({min: c - (c - v.min) * factor, max: c + (v.max - c) * factor});
        };
        const pan = (share) => {
            const v = view();
            const d = (v.max - v.min) * share;
            set({min: v.min + d, max: v.max + d});
        };
        const all = () => u.setScale('x', {min: 0, max: full});
        u.over.addEventListener('wheel', (e) => {
            e.preventDefault();
            zoom(e.deltaY < 0 ? 0.8 : 1.25, u.posToVal(e.offsetX, 'x'));
        }, {passive: false});
        u.over.addEventListener('dblclick', all);
        // Capture, so that uPlot's own drag-to-zoom does not start under a shift-drag.
        wrap.addEventListener('mousedown', (e) => {
            if (!e.shiftKey || !u.over.contains(e.target)) return;
            e.stopPropagation();
            e.preventDefault();
            const startX = e.clientX;
            const start = view();
            const perPx = (start.max - start.min) / u.over.clientWidth;
            const move = (m) => {
                const d = (startX - m.clientX) * perPx;
                set({min: start.min + d, max: start.max + d});
            };
            const up = () => {
                window.removeEventListener('mousemove', move);
                window.removeEventListener('mouseup', up);
            };
            window.addEventListener('mousemove', move);
            window.addEventListener('mouseup', up);
        }, true);
        wrap.addEventListener('keydown', (e) => {
            const keys = {'+': () => zoom(0.5), '=': () => zoom(0.5), '-': () => zoom(2), 'ArrowLeft': () => pan(-0.2),
                'ArrowRight': () => pan(0.2), '0': all, 'Home': all};
            if (keys[e.key]) {
                e.preventDefault();
                keys[e.key]();
            }
        });
        const button = (text, title, action) => el('button', {type: 'button', title, text, onclick: action});
        const controls = el('div', {class: 'controls'}, [
            button('−', 'zoom out (-)', () => zoom(2)), button('+', 'zoom in (+)', () => zoom(0.5)),
            button('◀', 'pan left (←)', () => pan(-0.2)), button('▶', 'pan right (→)', () => pan(0.2)),
            button('whole file', 'show the whole file (0, or double-click)', all),
            el('span', {class: 'hint', text: 'drag to zoom into a range, wheel to zoom, shift-drag to pan, ' +
                'double-click for the whole file; click a region to zoom to it'})]);
        return {controls, show: (start, end) => set({min: start, max: Math.max(end, start + minSpan)})};
    }

    // Marks on the map the part of the axis [0, full] that the chart shows.
    function showView(view, u, full) {
        const {min, max} = u.scales.x;
        if (!view || !isNum(min) || !isNum(max) || !(full > 0)) return;
        view.style.left = Math.max(0, min / full * 100) + '%';
        view.style.width = Math.max(0.2, (Math.min(max, full) - Math.max(min, 0)) / full * 100) + '%';
    }
    function plotGeometry(u) {
        return {left: u.bbox.left / uPlot.pxRatio, width: u.bbox.width / uPlot.pxRatio};
    }
    function markPlot(node, u) {
        const r = u.over.getBoundingClientRect();
        node.setAttribute('data-plot-rect', [r.left + window.scrollX, r.top + window.scrollY, r.width, r.height]
            .map(Math.round).join(','));
    }
    function chartWidth(container) {
        return Math.max(320, container.clientWidth || 900);
    }

    // The shading of segments by verdict, under the curve.
    function segmentShader(segments, map) {
        return (u) => {
            if (!segments.length) return;
            const {left, top, width, height} = u.bbox;
            const ctx = u.ctx;
            ctx.save();
            ctx.beginPath();
            ctx.rect(left, top, width, height);
            ctx.clip();
            ctx.globalAlpha = 0.3;
            for (const s of segments) {
                let x0 = u.valToPos(map(s.start), 'x', true);
                const x1 = u.valToPos(map(s.end), 'x', true);
                if (x1 < left || x0 > left + width) continue;
                ctx.fillStyle = verdictStyle(s.verdict).color;
                ctx.fillRect(x0, top, Math.max(1, x1 - x0), height);
            }
            ctx.restore();
        };
    }
    // The findings of a record, the unexpected ones first, each in file order.
    function findingsOf(record) {
        const all = arr(record.findings).map(obj).filter((f) => isNum(f.offset) && isNum(f.size) && f.size > 0);
        return all.filter((f) => f.expected !== true).concat(all.filter((f) => f.expected === true));
    }
    // The findings as a list at the top of a file's section; picking one shows it on the curve.
    function findingList(findings, onPick) {
        return el('ul', {class: 'findings'}, findings.map((f) => {
            const expected = f.expected === true;
            const item = el('li', {class: 'finding' + (expected ? ' expected' : ''), tabindex: 0,
                'data-expected': expected ? '1' : '0', 'data-offset': f.offset, 'data-size': f.size,
                'data-verdict': isStr(f.verdict) ? f.verdict : ''}, [
                el('span', {class: 'finding-mark', style: {background: expected ? COLORS.expectedFinding :
                    COLORS.unexpected}}),
                ' ' + (expected ? 'expected ' : 'unexpected ') + (isStr(f.verdict) ? f.verdict : '') + ': ' +
                    (isStr(f.why) ? f.why : hex(f.offset))]);
            const pick = () => onPick(f.offset, f.offset + f.size);
            item.addEventListener('click', pick);
            item.addEventListener('keydown', (e) => { if (e.key === 'Enter') pick(); });
            return item;
        }));
    }
    // A bar along the top of the plot over each finding, vermillion when unexpected; the number drawn is
    // written to the chart's data-finding-marks for whoever checks the drawing.
    function findingPainter(findings, map, chartNode) {
        return (u) => {
            const {left, top, width} = u.bbox;
            const ctx = u.ctx;
            ctx.save();
            let drawn = 0;
            for (const f of findings) {
                const x0 = Math.max(left, u.valToPos(map(f.offset), 'x', true));
                const x1 = Math.min(left + width, u.valToPos(map(f.offset + f.size), 'x', true));
                if (x1 < left || x0 > left + width) continue;
                ctx.fillStyle = f.expected === true ? COLORS.expectedFinding : COLORS.unexpected;
                ctx.fillRect(x0, top, Math.max(2 * uPlot.pxRatio, x1 - x0), 6 * uPlot.pxRatio);
                ++drawn;
            }
            ctx.restore();
            chartNode.setAttribute('data-finding-marks', drawn);
        };
    }
    // Dashed lines at region boundaries, over the curve.
    function boundaryPainter(offsets) {
        return (u) => {
            const {left, top, width, height} = u.bbox;
            const ctx = u.ctx;
            ctx.save();
            ctx.strokeStyle = COLORS.boundary;
            ctx.lineWidth = uPlot.pxRatio;
            ctx.setLineDash([3 * uPlot.pxRatio, 3 * uPlot.pxRatio]);
            ctx.beginPath();
            for (const offset of offsets) {
                const x = Math.round(u.valToPos(offset, 'x', true)) + 0.5;
                if (x <= left || x >= left + width) continue;
                ctx.moveTo(x, top);
                ctx.lineTo(x, top + height);
            }
            ctx.stroke();
            ctx.restore();
        };
    }
    function boundariesOf(record, map) {
        const set = new Set();
        for (const r of regionsOf(record)) {
            set.add(map(r.region.offset));
            set.add(map(r.region.offset + r.region.size));
        }
        return Array.from(set);
    }

    // The series of a curve: x at the middle of each point's windows; min, mean and max.
    // The columns of a curve: x at the middle of each point's windows; points whose fields are not all
    // numbers are left out.
    function curveColumns(curve, map) {
        const fields = ['start', 'end', 'min', 'mean', 'max'].map((key) => arr(curve[key]));
        const n = Math.min(...fields.map((f) => f.length));
        const columns = {x: [], start: [], end: [], min: [], mean: [], max: []};
        for (let i = 0; i < n; i++) {
            const [start, end, min, mean, max] = fields.map((f) => f[i]);
            if (![start, end, min, mean, max].every(isNum)) continue;
            columns.x.push((map(start) + map(end)) / 2);
            Object.entries({start, end, min, mean, max}).forEach(([key, value]) => columns[key].push(value));
        }
        return columns;
    }
    function curveValid(curve) {
        return curveColumns(curve, (x) => x).x.length > 0;
    }

    function legendItem(mark, text) {
        return el('li', {}, [mark, ' ', text]);
    }
    function lineMark(color, dashed, thick) {
        return el('span', {class: 'line' + (dashed ? ' dashed' : '') + (thick ? ' thick' : ''),
            style: {borderColor: color}});
    }
    function verdictLegend(names) {
        return Array.from(names).sort().map((v) => legendItem(swatch(verdictStyle(v).color),
            v + ': ' + verdictStyle(v).meaning));
    }
    // The table of regions with their statistics, verdict and reasons.
    const STATISTICS = [['mean', 'mean byte', 2], ['chi_square', 'χ²', 1], ['chi_square_p', 'χ² p', 4],
        ['pi_error', 'π error %', 2], ['serial_correlation', 'serial corr.', 4], ['min_entropy', 'min-entropy', 3],
        ['distinct', 'distinct', 0], ['sd_from_random', 'SD from random', 2]];
    function regionTable(record, onPick) {
        const regions = regionsOf(record);
        if (!regions.length) return null;
        const several = arr(record.slices).length > 1;
        const stats = STATISTICS.filter(([key]) => regions.some((r) => isNum(obj(r.region.statistics)[key])));
        const anyVerdict = hasVerdicts(regions);
        const head = [several ? 'slice' : null, 'kind', 'name', 'offset', 'size', 'address', 'memory size',
            'entropy', anyVerdict ? 'verdict' : null, anyVerdict ? 'reasons' : null]
            .concat(stats.map((s) => s[1])).filter((h) => h !== null);
        const row = (r) => {
            const region = r.region;
            const st = obj(region.statistics);
            const cells = [several ? (r.s < 0 ? 'file' : String(r.s + 1)) : null, region.kind || '', region.name || '',
                hex(region.offset), String(region.size), hex(region.address),
                isNum(region.vsize) ? String(region.vsize) : '', fixed(region.entropy, 4) +
                (region.truncated ? ' (cut)' : '')];
            const tr = el('tr', {class: 'region-row', title: 'click to zoom the curve to this region',
                onclick: () => onPick(region.offset, region.offset + region.size),
                'data-name': region.name || '', 'data-kind': region.kind || ''},
            cells.filter((c) => c !== null).map((c) => el('td', {text: c})));
            if (anyVerdict) {
                tr.append(el('td', {}, isStr(region.verdict) ?
                    [swatch(verdictStyle(region.verdict).color), ' ' + region.verdict] : []));
                tr.append(el('td', {class: 'reasons'}, arr(region.reasons).map((reason) =>
                    el('div', {text: String(reason)}))));
            }
            for (const [key, , digits] of stats) tr.append(el('td', {text: fixed(st[key], digits)}));
            const nested = nestedMap(region, head.length, onPick);
            if (!nested) return tr;
            const rows = document.createDocumentFragment();
            rows.append(tr, nested);
            return rows;
        };
        return lazyTable('regions', head, regions, row);
    }
    // An embedded file's own map, under its row: its regions' table, opened on request. Its offsets are from
    // the embedded file's first byte (a pick lands in this file at base on) or in its decoded bytes (a pick
    // shows the embedded region itself).
    function nestedMap(region, columns, onPick) {
        const map = obj(region.map);
        if (region.kind !== 'embedded' || !regionsOf(map).length) return null;
        const decoded = map.offsets === 'decoded';
        const base = isNum(map.base) ? map.base : region.offset;
        const pick = (start, end) => (decoded ? onPick(region.offset, region.offset + region.size) :
            onPick(base + start, base + end));
        const what = [region.format || region.name || 'embedded file', regionsOf(map).length + ' regions',
            decoded ? 'offsets in its decoded bytes' : 'offsets from its first byte, at ' + hex(base)];
        const details = el('details', {class: 'nested-map', 'data-format': region.format || '',
            'data-offsets': map.offsets || '', 'data-regions': regionsOf(map).length}, [
            el('summary', {text: 'its map: ' + what.join(', ') +
                (isStr(map.verdict) ? '; verdict: ' + map.verdict : '')}),
            regionTable(map, pick)]);
        return el('tr', {class: 'nested'}, [el('td', {colspan: columns}, [details])]);
    }
    // A table of a row per item. Thousands of rows take a while to make and lay out: the first ones now,
    // the rest when asked for.
    function lazyTable(cls, head, items, row) {
        const body = el('tbody', {}, items.slice(0, TABLE_ROWS).map(row));
        const table = el('table', {class: cls}, [el('thead', {}, [el('tr', {}, head.map((h) =>
            el('th', {text: h})))]), body]);
        const wrap = el('div', {class: 'table-wrap'}, [table]);
        if (items.length <= TABLE_ROWS) return wrap;
        const more = el('button', {type: 'button', class: 'more', text: 'show the other ' +
            (items.length - TABLE_ROWS) + ' rows', onclick: () => {
            body.append(...items.slice(TABLE_ROWS).map(row));
            more.remove();
        }});
        return el('div', {}, [wrap, more]);
    }

    // The part of the file a link names: "#0x1000-0x2000" (or decimal) opens the charts on those offsets, and
    // every zoom or pan writes its range there, so that the address of a view can be shared.
    function linkedView() {
        const match = /^#(0x[0-9a-f]+|[0-9]+)-(0x[0-9a-f]+|[0-9]+)$/i.exec(window.location.hash);
        if (!match) return null;
        const [min, max] = [Number(match[1]), Number(match[2])];
        return isNum(min) && isNum(max) && min < max ? {min, max} : null;
    }
    function rememberView(chartNode, scale) {
        if (!isNum(scale.min) || !isNum(scale.max)) return;
        const text = hex(Math.max(0, scale.min)) + '-' + hex(scale.max);
        chartNode.setAttribute('data-view', text);
        try {
            history.replaceState(null, '', '#' + text);
        } catch (e) {
            // Some browsers refuse to change the address of a local file; the view then stays unlinked.
        }
    }
    // A chart of entropy over the axis [0, full] under its region map; the map follows the plot area
    // whenever the chart is laid out, and marks the part of the axis the chart shows.
    function entropyChart(parts) {
        const {section, mapNode, chartNode, full, minSpan, series, data, bands, hooks, lanes} = parts;
        let view = null;
        let pick = () => {};
        const layout = (u) => {
            view = drawMap(mapNode, lanes(), full, plotGeometry(u), (start, end) => pick(start, end));
            showView(view, u, full);
            queueMicrotask(() => markPlot(chartNode, u));
        };
        const u = new uPlot({
            width: chartWidth(section), height: CHART_HEIGHT, series, data, bands,
            scales: {x: {time: false}, y: {range: [-0.12, 8.12]}},
            axes: [offsetAxis, entropyAxis], legend: {show: false},
            cursor: {drag: {x: true, y: false, setScale: true}, bind: {dblclick: () => null}},
            hooks: Object.assign({}, hooks, {ready: [layout], setSize: [layout],
                setScale: [(self, key) => {
                    if (key !== 'x') return;
                    showView(view, self, full);
                    rememberView(chartNode, self.scales.x);
                }]}),
        }, data, chartNode);
        const zoom = zoomable(u, full, minSpan, chartNode);
        pick = zoom.show;
        chartNode.append(zoom.controls);
        const linked = linkedView();
        if (linked && linked.min < full) {
            zoom.show(linked.min, Math.min(linked.max, full));
        } else {
            u.setScale('x', {min: 0, max: full});
        }
        return {show: zoom.show, relayout: () => u.setSize({width: chartWidth(section), height: CHART_HEIGHT})};
    }
    // The region map alone, for records without a curve.
    function mapAlone(section, mapNode, lanes, full) {
        const layout = () => {
            drawMap(mapNode, lanes(), full, {left: Y_AXIS_PX + 18, width: chartWidth(section) - Y_AXIS_PX - 36},
                () => {});
        };
        layout();
        return layout;
    }
    function curveLegend(legend, curve, color, dashed, who) {
        legend.append(legendItem(lineMark(color, dashed, true), who + 'mean entropy of the ' + curve.window +
            '-byte windows (one every ' + curve.step + ' bytes) at each point'));
    }
    function expectedLegend(legend, values) {
        for (const [expected, window] of values) {
            legend.append(legendItem(lineMark(COLORS.expected, true, true), 'random bytes: ' + fixed(expected, 3) +
                ' bits per byte on average for ' + window + '-byte windows'));
        }
    }
    function mapLegendInto(legend, heading, regions, slices) {
        const verdicts = hasVerdicts(regions);
        const items = [];
        if (!verdicts) {
            items.push(legendItem(el('span', {class: 'ramp', style: {background: 'linear-gradient(to right, ' +
                ENTROPY_STOPS.map(([x]) => entropyColor(x) + ' ' + x / 8 * 100 + '%').join(', ') + ')'}}),
            'a region\'s entropy, 0 (dark blue) to 8 (yellow) bits per byte: no verdicts were given'));
        } else if (regions.some((r) => !isStr(r.region.verdict))) {
            items.push(legendItem(swatch('#FFFFFF'), 'a region without a verdict'));
        }
        if (regions.some((r) => r.region.size === 0)) {
            items.push(legendItem(swatch('#FFFFFF', 'hollow'), 'striped: a region with no bytes in the file'));
        }
        if (regions.some((r) => r.region.truncated)) {
            items.push(legendItem(swatch('#FFFFFF', 'cut'), 'outlined in vermillion: cut at the end of the file'));
        }
        if (slices) items.push(legendItem(swatch('#DDDDDD'), 'a slice of a fat file'));
        if (regions.length) legend.append(el('li', {class: 'legend-head', text: heading}), ...items);
    }
    // One list for the colour of every verdict drawn: a region's in the map, a segment's shading.
    function verdictLegendInto(legend, regions, segments) {
        const names = new Set(regions.map((r) => r.region.verdict).concat(segments.map((s) => s.verdict))
            .filter(isStr));
        if (!names.size) return;
        legend.append(el('li', {class: 'legend-head', text: 'Verdicts: the colour of a region in the map and ' +
            'the shading of a segment under the curve'}), ...verdictLegend(names));
    }

    // One file's section of the report, appended to parent.
    function fileView(record, index, parent) {
        const section = el('section', {class: 'file', 'data-index': index});
        parent.append(section);
        const regions = regionsOf(record);
        const verdicts = hasVerdicts(regions);
        const segments = segmentsOf(record);
        const curve = obj(record.curve);
        const size = isNum(record.size) ? record.size : 0;
        const identity = (x) => x;
        section.append(factsOf(record, el('h2', {text: isStr(record.path) ? record.path : 'file ' + (index + 1)})));
        const findings = findingsOf(record);
        if (findings.length) {
            section.append(el('h3', {text: 'Findings: every high-entropy stretch, the unexpected ones first'}),
                findingList(findings, (start, end) => {
                    pick(start, end);
                    chartNode.scrollIntoView({block: 'nearest'});
                }));
        }
        const mapNode = el('div', {class: 'map', 'aria-label': 'region map'});
        const chartNode = el('div', {class: 'chart', tabindex: 0, 'aria-label': 'entropy curve'});
        const readout = el('div', {class: 'readout', text: '\u00a0'});
        const legend = el('ul', {class: 'legend'});
        const lanes = once(() => mapLanes(record, verdicts, '', identity));
        let relayout = () => {};
        let pick = () => {};
        if (size > 0 && curveValid(curve)) {
            section.append(el('h3', {text: 'Regions and entropy'}), mapNode, chartNode, readout);
            // The mean last, over the band's edges, which meet it wherever the windows agree.
            const {x: xs, start: starts, end: ends, min, mean, max} = curveColumns(curve, identity);
            const data = [xs, min, max, mean];
            const series = [{}, {label: 'least', stroke: COLORS.bandEdge, width: 1, points: {show: false}},
                {label: 'greatest', stroke: COLORS.bandEdge, width: 1, points: {show: false}},
                {label: 'mean', stroke: COLORS.mean, width: 1.5}];
            const expected = isNum(curve.expected_random) ? curve.expected_random : null;
            if (expected !== null) {
                data.push(xs.map(() => expected));
                series.push({label: 'random', stroke: COLORS.expected, width: 2, dash: [8, 5], points: {show: false}});
            }
            const readAt = (self) => {
                const i = self.cursor.idx;
                if (i === null || i === undefined) return;
                const at = self.posToVal(self.cursor.left, 'x');
                const inside = regions.filter((r) => r.region.offset <= at && at < r.region.offset + r.region.size)
                    .map((r) => r.region.name || r.region.kind);
                const seg = segments.find((g) => g.start <= at && at < g.end);
                readout.textContent = hex(starts[i]) + ' to ' + hex(ends[i]) + ': least ' + fixed(min[i], 3) +
                    ', mean ' + fixed(mean[i], 3) + ', greatest ' + fixed(max[i], 3) + ' bits per byte' +
                    (inside.length ? '; in ' + inside.join(', ') : '') +
                    (seg && isStr(seg.verdict) ? '; segment: ' + seg.verdict : '');
            };
            const chart = entropyChart({section, mapNode, chartNode, full: size, lanes, series, data,
                minSpan: Math.max(16, isNum(curve.window) ? curve.window : 16),
                bands: [{series: [2, 1], fill: COLORS.band}],
                hooks: {drawAxes: [segmentShader(segments, identity)],
                    draw: [boundaryPainter(boundariesOf(record, identity)),
                        findingPainter(findings, identity, chartNode)], setCursor: [readAt]}});
            relayout = chart.relayout;
            pick = chart.show;
            curveLegend(legend, curve, COLORS.mean, false, '');
            legend.append(legendItem(swatch(COLORS.band), 'least to greatest window at each point: a spike one ' +
                'window wide still shows'));
            if (expected !== null) expectedLegend(legend, [[expected, curve.window]]);
            if (regions.length) legend.append(legendItem(lineMark(COLORS.boundary, true), 'a region boundary'));
            if (findings.length) {
                legend.append(legendItem(el('span', {class: 'finding-mark', style: {background: COLORS.unexpected}}),
                    'a bar along the top: a finding nothing in the format explains (grey: one it does)'));
            }
        } else if (regions.length && size > 0) {
            section.append(el('h3', {text: 'Regions'}), mapNode);
            relayout = mapAlone(section, mapNode, lanes, size);
        }
        verdictLegendInto(legend, regions, segments);
        mapLegendInto(legend, 'Region map: one lane per kind, each region to scale in file offsets (at least ' +
            MIN_REGION_PX + ' pixels wide); hover over one for its details', regions, arr(record.slices).length > 1);
        if (legend.childElementCount) section.append(el('h3', {text: 'Legend'}), legend);
        const table = regionTable(record, (start, end) => {
            pick(start, end);
            chartNode.scrollIntoView({block: 'nearest'});
        });
        if (table) section.append(el('h3', {text: 'Regions'}), table);
        return () => relayout();
    }

    function renderReport(data, main) {
        const files = arr(data.files).map(obj);
        document.title = 'Kestrel report: ' + files.map((f) => (isStr(f.path) ? f.path : '?')).join(', ');
        main.append(el('h1', {text: files.length === 1 ? 'Kestrel report' : 'Kestrel report of ' + files.length +
            ' files'}));
        if (!files.length) main.append(el('p', {text: 'No files.'}));
        const layouts = files.map((record, i) => fileView(record, i, main));
        return () => layouts.forEach((layout) => layout());
    }

    // B's offsets onto A's axis by the anchors: linear between neighbouring anchors.
    function anchorMap(anchors) {
        const points = arr(anchors).filter((p) => Array.isArray(p) && isNum(p[0]) && isNum(p[1]));
        if (points.length < 2) return (x) => x;
        return (x) => {
            let lo = 0;
            let hi = points.length - 1;
            if (x <= points[0][1]) return points[0][0];
            if (x >= points[hi][1]) return points[hi][0] + (x - points[hi][1]);
            while (hi - lo > 1) {
                const mid = (lo + hi) >> 1;
                if (points[mid][1] <= x) lo = mid;
                else hi = mid;
            }
            const [a0, b0] = points[lo];
            const [a1, b1] = points[hi];
            return b1 === b0 ? a0 : a0 + (x - b0) * (a1 - a0) / (b1 - b0);
        };
    }

    function diffTable(diff) {
        const entries = arr(diff.regions).map(obj);
        const sides = (e) => [obj(e.a), obj(e.b)];
        const showSlice = entries.some((e) => isStr(e.slice) && e.slice !== '');
        const showVerdicts = entries.some((e) => sides(e).some((side) => isStr(side.verdict)));
        const verdictCell = (side) => (isStr(side.verdict) ?
            [swatch(verdictStyle(side.verdict).color), ' ' + side.verdict] : []);
        // Each column: its heading, whether it shows, and its cell's text (or nodes) for an entry.
        const columns = [['change', true, (e) => String(e.change || '').replace('_', ' ')],
            ['slice', showSlice, (e) => e.slice || ''], ['kind', true, (e) => e.kind || ''],
            ['name', true, (e) => e.name || ''], ['A offset', true, (e) => hex(sides(e)[0].offset)],
            ['A size', true, (e) => String(sides(e)[0].size ?? '')], ['B offset', true, (e) => hex(sides(e)[1].offset)],
            ['B size', true, (e) => String(sides(e)[1].size ?? '')],
            ['size change', true, (e) => sizeChange(e)],
            ['A entropy', true, (e) => fixed(sides(e)[0].entropy, 4)],
            ['B entropy', true, (e) => fixed(sides(e)[1].entropy, 4)],
            ['entropy change', true, (e) => signed(e.entropy_change, 4)],
            ['A verdict', showVerdicts, (e) => verdictCell(sides(e)[0])],
            ['B verdict', showVerdicts, (e) => verdictCell(sides(e)[1])]].filter((c) => c[1]);
        const row = (e) => {
            const big = (isNum(e.entropy_change) && Math.abs(e.entropy_change) >= 1) || e.verdict_change === true;
            return el('tr', {class: 'diff-row ' + (e.change || '') + (big ? ' big' : ''), 'data-name': e.name || '',
                'data-change': e.change || ''}, columns.map(([, , cell]) => {
                const value = cell(e);
                return Array.isArray(value) ? el('td', {}, value) : el('td', {text: value});
            }));
        };
        return lazyTable('regions diff', columns.map((c) => c[0]), entries, row);
    }

    function renderDiff(data, main) {
        const [a, b] = [obj(arr(data.files)[0]), obj(arr(data.files)[1])];
        const diff = obj(data.diff);
        const byRegions = diff.align === 'regions';
        const mapB = byRegions ? anchorMap(diff.anchors) : (x) => x;
        const identity = (x) => x;
        const pathA = isStr(a.path) ? a.path : 'A';
        const pathB = isStr(b.path) ? b.path : 'B';
        document.title = 'Kestrel diff: ' + pathA + ' and ' + pathB;
        main.append(el('h1', {text: 'Kestrel: two files compared'}));
        const summary = obj(diff.summary);
        const counts = ['matched', 'changed', 'only_a', 'only_b'].filter((k) => isNum(summary[k]))
            .map((k) => summary[k] + ' ' + k.replace('_a', ' in A').replace('_b', ' in B'));
        main.append(el('div', {class: 'pair'}, [
            factsOf(a, el('h2', {}, [swatch(COLORS.a), ' A: ' + pathA])),
            factsOf(b, el('h2', {}, [swatch(COLORS.b), ' B: ' + pathB]))]));
        main.append(el('p', {class: 'summary', text: 'Regions: ' + counts.join(', ') +
            (isNum(diff.entropy_change) ? '. Whole file: entropy ' + signed(diff.entropy_change, 4) : '') +
            (sizeChange(diff) !== '' ? ', size ' + sizeChange(diff) + ' bytes' : '') +
            '. Axis: ' + (byRegions ? 'A\'s offsets, B aligned to A region by region' : 'file offsets') + '.'}));
        const sizeA = isNum(a.size) ? a.size : 0;
        const sizeB = isNum(b.size) ? b.size : 0;
        const full = byRegions ? Math.max(sizeA, mapB(sizeB)) : Math.max(sizeA, sizeB);
        const section = el('section', {class: 'file'});
        main.append(section);
        const mapNode = el('div', {class: 'map', 'aria-label': 'region maps'});
        const chartNode = el('div', {class: 'chart', tabindex: 0, 'aria-label': 'entropy curves'});
        const readout = el('div', {class: 'readout', text: '\u00a0'});
        const legend = el('ul', {class: 'legend'});
        const curves = [[obj(a.curve), identity], [obj(b.curve), mapB]].filter(([c]) => curveValid(c));
        const regionsA = regionsOf(a);
        const regionsB = regionsOf(b);
        const verdicts = hasVerdicts(regionsA) || hasVerdicts(regionsB);
        const lanes = once(() => mapLanes(a, verdicts, 'A ', identity).concat(mapLanes(b, verdicts, 'B ', mapB)));
        let relayout = () => {};
        if (full > 0 && curves.length === 2) {
            section.append(el('h3', {text: 'Entropy of both files'}), mapNode, chartNode, readout);
            const data = uPlot.join(curves.map(([c, m]) => {
                const columns = curveColumns(c, m);
                return [columns.x, columns.min, columns.max, columns.mean];
            }));
            const series = [{},
                {label: 'A least', stroke: COLORS.aBand, width: 1, spanGaps: true},
                {label: 'A greatest', stroke: COLORS.aBand, width: 1, spanGaps: true},
                {label: 'A mean', stroke: COLORS.a, width: 3, spanGaps: true},
                {label: 'B least', stroke: COLORS.bBand, width: 1, spanGaps: true},
                {label: 'B greatest', stroke: COLORS.bBand, width: 1, spanGaps: true},
                {label: 'B mean', stroke: COLORS.b, width: 1.5, spanGaps: true, dash: [4, 4]}];
            const expected = new Map();
            for (const [c] of curves) {
                if (isNum(c.expected_random)) expected.set(c.expected_random, c.window);
            }
            for (const value of expected.keys()) {
                data.push(data[0].map(() => value));
                series.push({label: 'random', stroke: COLORS.expected, width: 2, dash: [8, 5], points: {show: false}});
            }
            // The nearest point of a series that has one at the pointer's offset.
            const near = (column, at) => {
                let best = -1;
                column.forEach((v, i) => {
                    if (v !== null && v !== undefined &&
                        (best < 0 || Math.abs(data[0][i] - at) < Math.abs(data[0][best] - at))) best = i;
                });
                return best < 0 ? '' : fixed(column[best], 3);
            };
            const readAt = (self) => {
                const at = self.posToVal(self.cursor.left, 'x');
                if (!isNum(at) || self.cursor.left < 0) return;
                readout.textContent = (byRegions ? 'A offset ' : 'offset ') + hex(at) + ': A mean ' +
                    near(data[3], at) + ', B mean ' + near(data[6], at) + ' bits per byte';
            };
            const chart = entropyChart({section, mapNode, chartNode, full, lanes, series, data,
                minSpan: Math.max(16, ...curves.map(([c]) => (isNum(c.window) ? c.window : 16))),
                bands: [{series: [2, 1], fill: COLORS.aBand}, {series: [5, 4], fill: COLORS.bBand}],
                hooks: {draw: [boundaryPainter(boundariesOf(a, identity))], setCursor: [readAt]}});
            relayout = chart.relayout;
            curveLegend(legend, curves[0][0], COLORS.a, false, 'A: ');
            curveLegend(legend, curves[1][0], COLORS.b, true, 'B: ');
            if (byRegions) {
                legend.append(legendItem(lineMark(COLORS.b, true), 'B\'s offsets are moved onto A\'s so that ' +
                    'matched regions line up'));
            }
            legend.append(legendItem(swatch(COLORS.aBand), 'A\'s least to greatest window at each point'),
                legendItem(swatch(COLORS.bBand), 'B\'s least to greatest window at each point'));
            expectedLegend(legend, Array.from(expected.entries()));
            if (regionsA.length) legend.append(legendItem(lineMark(COLORS.boundary, true), 'a region boundary of A'));
        } else if (full > 0) {
            section.append(el('h3', {text: 'Regions'}), mapNode);
            relayout = mapAlone(section, mapNode, lanes, full);
        }
        const all = regionsA.concat(regionsB);
        verdictLegendInto(legend, all, []);
        mapLegendInto(legend, 'Region maps: A\'s lanes above B\'s, one lane per kind, each region at least ' +
            MIN_REGION_PX + ' pixels wide; hover over one for its details', all,
        arr(a.slices).length > 1 || arr(b.slices).length > 1);
        legend.append(el('li', {class: 'legend-head', text: 'Table: a bold row changed its verdict, or its ' +
            'entropy by a bit per byte or more; rows only in A or only in B have no match'}));
        section.append(el('h3', {text: 'Legend'}), legend, el('h3', {text: 'Regions compared'}), diffTable(diff));
        return relayout;
    }

    function main() {
        const started = performance.now();
        const source = document.getElementById('kestrel-data');
        const data = obj(JSON.parse(source ? source.textContent : '{}'));
        const mainNode = document.getElementById('report');
        if (typeof uPlot === 'undefined') throw new Error('the plotting library is missing from the page');
        const relayout = data.kind === 'diff' ? renderDiff(data, mainNode) : renderReport(data, mainNode);
        let pending = null;
        window.addEventListener('resize', () => {
            clearTimeout(pending);
            pending = setTimeout(relayout, 100);
        });
        // The charts draw in a microtask of their own, queued before this one.
        queueMicrotask(() => {
            root.setAttribute('data-kestrel-draw-ms', Math.round(performance.now() - started));
            root.setAttribute('data-kestrel-ready-ms', Math.round(performance.now()));
            root.setAttribute('data-kestrel-ready', '1');
        });
    }
    document.addEventListener('DOMContentLoaded', () => {
        try {
            main();
        } catch (e) {
            fail(e && e.stack ? e.stack : e);
        }
    });
})();
