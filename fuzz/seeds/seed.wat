;; A module with every kind of section that version 1 knows, and (built with -r --debug-names) the
;; custom sections of names, linking and relocations.
(module
  (type $binary (func (param i32 i32) (result i32)))
  (import "env" "log" (func $log (param i32)))
  (import "env" "base" (global $base i32))
  (table 2 funcref)
  (memory 1)
  (global $counter (mut i32) (i32.const 0))
  (func $add (type $binary) (i32.add (local.get 0) (local.get 1)))
  (func $init
    (global.set $counter (i32.const 7))
    (call $log (global.get $counter))
    (memory.init 1 (i32.const 64) (i32.const 0) (i32.const 4))
    (data.drop 1))
  (start $init)
  (export "add" (func $add))
  (export "memory" (memory 0))
  (elem (i32.const 0) $add $init)
  (data (i32.const 16) "kestrel")
  (data "pass"))
