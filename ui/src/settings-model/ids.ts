// Identifiers of records the page creates: prefix, time in milliseconds, six base-36 characters.

const ALPHABET = '0123456789abcdefghijklmnopqrstuvwxyz'

export type NewId = (prefix: string) => string

export const newId: NewId = (prefix) => {
  let tail = ''
  for (let i = 0; i < 6; i++) tail += ALPHABET[Math.floor(Math.random() * ALPHABET.length)]
  return `${prefix}-${Date.now()}-${tail}`
}

export const stepIdPrefix = (type: 'resize' | 'compression' | 'upload') => `workflow-step-${type}`
